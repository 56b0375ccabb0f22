#pragma once

#include "OnScreenArea.h"
#include "ThreadChecker.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

// The registry of the connected screen's QML items: media elements, posts
// that await this moderator's approval and stacks, each found by the text
// of its id. The connected screen declares one ("controlObject"); the
// session logic registers and removes the items it creates.
//
// Items belong to the GUI thread, and so does the registry: every operation
// checks that it runs there. Removing an item deletes it; the session's end
// drops every entry at once, hides the items by hiding what holds them and
// deletes them from the event loop a slice of time at a time.
class VantorraMediaHandler : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<QQuickItem> allMediaItems READ allMediaItems)
    Q_PROPERTY(int pendingMediaRequestsCount READ pendingMediaRequestsCount NOTIFY pendingMediaRequestsCountChanged)
    Q_PROPERTY(QQuickItem* firstPendingRequest READ firstPendingRequest NOTIFY firstPendingRequestChanged)

public:
    explicit VantorraMediaHandler(QQuickItem* parent = nullptr);
    ~VantorraMediaHandler() override;

    QQmlListProperty<QQuickItem> allMediaItems();
    int pendingMediaRequestsCount();
    QQuickItem* firstPendingRequest();

    // With isStack the stack item; without, the media item, else the
    // pending-post item. Null when none.
    Q_INVOKABLE QQuickItem* getQmlItemFromId(QString itemId, bool isStack = false);
    // In id order; a negative n gives the first.
    Q_INVOKABLE QQuickItem* getNthPendingRequest(int n);
    // As the session logic last told it; 0 outside a session.
    Q_INVOKABLE int getUserMediaCount(QString userId);
    Q_INVOKABLE int getTotalMediaCount();

    // For the session logic. An id registered again replaces its entry;
    // the item it held stays where it is.
    void addMediaItem(QQuickItem* item, const QString& mediaId, QQuickItem* parent);
    void addPendingMediaItem(QQuickItem* item, const QString& mediaId);
    void addStackItem(QQuickItem* stackItem, const QString& stackId, QQuickItem* parent);
    void addMediaToStack(const QString& stackId, const QString& mediaId);
    void removeMediaFromStack(const QString& stackId, const QString& mediaId);
    void removeMediaItem(const QString& mediaId);
    void removePendingMediaItem(const QString& mediaId);
    void removeStackItem(const QString& stackId);
    // Moves the item (a media item, else a stack) under newParent without
    // moving it on the screen; a media item also learns its stack.
    void reparentItem(const QString& itemId, QQuickItem* newParent, const QString& stackId);
    void setStackEditState(const QString& stackId);
    void updateThumbnail(const QString& mediaId);
    void getPendingMediaIds(QStringList& out);
    // The session logic keeps the users' post counts from the media events;
    // the users panel reads them here without asking the session.
    void setUserMediaCount(const QString& userId, int count);
    // Session end: the maps are emptied first and the counts told, then the
    // items are hidden and go from the event loop, a slice at a time, with
    // leavingItemsPartlyGone in a turn of its own after each share of them;
    // leavingItemsGone follows the last of them.
    void releaseAllItems();
    // Ahead of the window's change of screens at a session's end: hides what
    // holds the session's items now, as releaseAllItems would, and the items
    // hear nothing more of the session. The window and the session logic
    // hear of the end in no set order, and a change of screens while the
    // items are shown walked every one of them.
    void hideAllItems();
    // Session start: whatever is still registered is deleted at once; what
    // the last end let go of and is not yet deleted is hidden item by item
    // and goes on going a slice at a time, and what held it shows again.
    void forceClearAllItems();

    int mediaItemCount();
    int stackItemCount();

signals:
    void pendingMediaRequestsCountChanged();
    void firstPendingRequestChanged();
    // Another share of the items a session's end let go of is deleted, more
    // are to go: their script objects can be collected now, in this turn.
    void leavingItemsPartlyGone();
    // The items a session's end let go of are all deleted.
    void leavingItemsGone();

private slots:
    void mediaItemDestroyed(QObject* obj = nullptr);
    void pendingMediaItemDestroyed(QObject* obj = nullptr);
    void stackItemDestroyed(QObject* obj = nullptr);

private:
    struct StackEntry {
        QQuickItem* stack = nullptr;
        QQuickItem* container = nullptr;
    };

    static void AppendItem(QQmlListProperty<QQuickItem>* list, QQuickItem* item);
    // Every item of these maps: the media, the stacks, then the pending posts.
    static std::vector<QQuickItem*> ItemsOf(const QMap<QString, QQuickItem*>& media,
                                            const QMap<QString, StackEntry>& stacks,
                                            const QMap<QString, QQuickItem*>& pending);
    bool OnGuiThread();
    // Empties the maps, tells the pending counts, then lets every item go:
    // at once, or from the event loop (QML may still be in a handler of it).
    void DropAllItems(bool deleteNow);
    // Deletes items let go of at a session's end for one slice of the event
    // loop's time, and comes back for the rest on a later turn: thousands
    // of items deleted in one turn held the window for a second.
    void DeleteLeavingItems();
    // Emits the pending signals after a change of the pending map.
    void PendingChanged(bool firstChanged);
    // Connects the item's destruction to the slot, so an item deleted by
    // somebody else leaves the registry.
    void Watch(QQuickItem* item, const char* slot);
    // Hides what holds the leaving items, once each, instead of each item:
    // every item hidden on its own is a change the scene graph takes in at
    // its next frame, thousands of them in one frame at a session's end.
    void HideHolders();
    // Hides the shown holders of these items, once each.
    void HideHoldersOf(const std::vector<QQuickItem*>& items);
    // Shows again what HideHolders hid: its leaving items are gone.
    void ShowHolders();
    // The item hears no more of the session logic's events.
    static void EndEventsOf(QQuickItem* item);

    tavrelo::ThreadChecker m_guiThread;
    QList<QQuickItem*> m_appendedItems;
    QMap<QString, QQuickItem*> m_media;
    QMap<QString, QQuickItem*> m_pending;
    QMap<QString, StackEntry> m_stacks;
    QHash<QString, int> m_userMediaCounts;
    // Let go of at a session's end and not yet deleted.
    std::vector<QPointer<QQuickItem>> m_leaving;
    // What held them, hidden until they are gone.
    std::vector<QPointer<QQuickItem>> m_hiddenHolders;
    QTimer m_leavingTimer;
    // Deleted since leavingItemsPartlyGone was last told.
    int m_leavingDeletedSinceCollection = 0;
    // The event loop the items were let go of in: as with deleteLater, a loop
    // nested in a handler of one of them does not delete them.
    int m_leavingLoopLevel = 0;
};

