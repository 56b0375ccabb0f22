#pragma once

#include "IDisplayFolderBrowser.h"
#include "IFileEnumerator.h"

#include <QDialog>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCloseEvent;
class QModelIndex;
class QShowEvent;
class QTreeWidgetItem;

namespace Ui {
class ServerDirectoryDialog;
}

// The browser of the display's public folder: one folder at a time as a
// flat list (folders first, then files), a click opens a folder, Back goes
// to its parent, and every listing received is kept in a folder cache for
// the dialog's life. The listings come from the session's publisher and
// block the GUI thread (up to 5 s each). GUI thread only.
class ServerDirectoryDialog : public QDialog, public tavrelo::vantorra::client::IDisplayFolderBrowser {
    Q_OBJECT

public:
    using FileInfo = tavrelo::vantorra::client::IFileEnumerator::FileInfoStruct;
    using DirectoryInfo = tavrelo::vantorra::client::IFileEnumerator::DirectoryInfoStruct;

    // One folder of the cache; it owns its children.
    struct FolderNode {
        FolderNode* parent = nullptr;
        DirectoryInfo directory;
        std::map<std::string, std::unique_ptr<FolderNode>> children;
        std::vector<FileInfo> files;
    };

    // The two numbers are kept and not used. Lists the root at once.
    ServerDirectoryDialog(int unusedX, int unusedY, QWidget* parent = nullptr);
    ~ServerDirectoryDialog() override;

    // The display-side paths of the selected files, in the tree's selection
    // order.
    std::vector<std::string> GetSelectedFiles();

    // IDisplayFolderBrowser: exec, then the selected files when accepted.
    bool Run(std::vector<std::string>* paths) override;

    virtual void OnReceiveFileData(const QString& folder, const std::vector<FileInfo>& files);
    virtual void OnReceiveDirectoryData(const QString& folder, const std::vector<DirectoryInfo>& directories);
    virtual void OnDataDone(const QString& reportedFolder);

    // "1023 B", "1.5 MB": the size of a file as the list shows it.
    static QString SizeText(uint64_t bytes);
    // "Today 2:05 pm", "Yesterday" or "Mar 7 2016", in local time.
    static QString DateText(uint64_t modifiedMs);

signals:
    void signalData();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void updateList();
    void on_mBtnPrevFolder_clicked();
    void on_mBtnClearSearch_clicked();
    void on_mEditSearch_textChanged(const QString& text);
    void on_mTvFiles_clicked(const QModelIndex& index);
    void on_mTvFiles_doubleClicked(const QModelIndex& index);
    void on_mTvFiles_itemSelectionChanged();

private:
    void ListFolder(const std::string& folder);
    FolderNode* FindFolderNode(const std::string& path);
    void MergeDirectories(const std::string& path, const std::vector<DirectoryInfo>& directories);
    static void FindFiles(const FolderNode* node, const QString& text, std::vector<FileInfo>* found);
    void AddFolderItem(const DirectoryInfo& directory);
    void AddFileItem(const FileInfo& file);

    std::unique_ptr<Ui::ServerDirectoryDialog> m_ui;
    int m_unusedX;
    int m_unusedY;
    std::string m_currentFolder;
    std::unique_ptr<FolderNode> m_root;
    // Recursive: clearing the list reports a selection change, whose slot
    // reads the maps too.
    QRecursiveMutex m_lock;
    std::vector<FileInfo> m_pendingFiles;
    std::vector<DirectoryInfo> m_pendingDirectories;
    QMap<QTreeWidgetItem*, FileInfo> m_fileItems;
    QMap<QTreeWidgetItem*, DirectoryInfo> m_folderItems;
};
