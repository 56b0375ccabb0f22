#pragma once

#include "DeviceSpecifier.h"
#include "IDisplayFolderBrowser.h"
#include "IRefCountImpl.h"
#include "Publisher.h"

#include <QObject>
#include <QString>

#include <mutex>
#include <string>

namespace tavrelo {
namespace vantorra {
namespace client {

// The share commands of the screens (the context property
// "vantorraMediaShare"): the desktop, one window picked in the window
// picker, local image and video files from a file dialog, and videos in the
// display's own folders from the display folder browser. Each runs on the
// GUI thread, opens its chooser without holding any lock, hands the choice
// to the session's publisher under the connection lock and shows a refusal
// in a modal error message once that lock is released.
//
// One object serves the process; the host page makes it and tells it when
// a session starts and ends, so it follows that session's publisher, whose
// supported-types report replaces the file dialog's filters.
class MediaShare : public QObject, public Publisher::INotify, public DeviceSpecifier, public virtual IRefCountImpl {
    Q_OBJECT
    Q_PROPERTY(
        bool deviceSupportsDesktopSharing READ deviceSupportsDesktopSharing NOTIFY deviceSupportsDesktopSharingChanged)

public:
    static const char kDefaultAllFilesFilter[];
    static const char kDefaultImageFilter[];
    static const char kDefaultVideoFilter[];

    explicit MediaShare(QObject* parent = nullptr);

    // Registers with the session's publisher, or leaves it; any thread,
    // nothing outside a session.
    void JoinSession();
    void LeaveSession();

    // The program's display folder browser; none by default (the share of
    // display-side videos then ends at once).
    void SetDisplayFolderBrowserFactory(DisplayFolderBrowserFactory factory);
    // The file-dialog filter for a typeOption (0 all supported, 1 images,
    // 2 videos, anything else every file: empty).
    QString FileFilter(int typeOption);

    Q_INVOKABLE void setQMLInitialized() {}
    Q_INVOKABLE void startService(QString serverName) { (void)serverName; }
    Q_INVOKABLE void stopService() {}
    Q_INVOKABLE void goToAppStore() {}
    Q_INVOKABLE bool shareMediaFile(int showFromX = 0, int showFromY = 0, int typeOption = 0);
    Q_INVOKABLE void shareWebView(bool mirror) { (void)mirror; }
    Q_INVOKABLE void takePictureAndShare(bool video) { (void)video; }
    Q_INVOKABLE bool shareDesktop();
    Q_INVOKABLE bool shareAppWindow();
    Q_INVOKABLE bool sharePublicMediaFile();
    Q_INVOKABLE void WriteNFCTags() {}
    Q_INVOKABLE int getDeviceIdiom() { return GetDeviceIdiom(); }

    // DeviceSpecifier
    int32_t GetDeviceIdiom() override { return 0; }

    // Publisher::INotify: only the supported types matter here.
    void OnMediaElementApprovalRequest(const UUID&, const IMediaManager::ApprovalRequestStruct&) override {}
    void OnMediaElementApprovalRequestCancelled(const UUID&) override {}
    void OnMediaElementApprovalRequestResult(const UUID&, bool, const std::string&) override {}
    void OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                    const std::string& imageFilter, const std::string& videoFilter) override;
    void OnPublishFailed(const UUID&, const std::string&, int32_t) override {}
    void OnPlaybackError(const UUID&, int32_t) override {}

public slots:
    bool deviceSupportsDesktopSharing() const { return true; }
    void displayFound(bool found) { m_displayFound = found; }

signals:
    void deviceSupportsDesktopSharingChanged();
    void signalConnect(QString displayId);
    void fileSelectorClosed();
    // A share refused for want of open files, with what to do; the window
    // shows it in its own dialog.
    void shareRefused(QString message);

protected:
    ~MediaShare() override;

private:
    // A modal error message with the one text; never under a lock.
    static void ShowError(const char* text);
    // Whether enough descriptors are left for a share or its chooser; when
    // not, says so (shareRefused).
    bool EnoughOpenFilesToShare();
    // Tells the window that a share was refused for want of descriptors,
    // advising to end a share only while one runs. Never under a lock.
    void RefuseShare();
    // A share's result told to the user: the refusal for want of
    // descriptors, else `error` for another failure. True on success.
    bool Answer(RESULT r, const char* error);
    // The publisher's word, from the session.
    static bool IsSharingLive();

    DisplayFolderBrowserFactory m_folderBrowserFactory;
    bool m_displayFound = false;
    // Replaced on the publisher's thread, read on the GUI thread.
    std::mutex m_filterLock;
    std::string m_allFilesFilter = kDefaultAllFilesFilter;
    std::string m_imageFilter = kDefaultImageFilter;
    std::string m_videoFilter = kDefaultVideoFilter;
};

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
