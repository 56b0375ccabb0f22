/*
 * Publishes what the user picks: the desktop, a window, local files or files from the display's
 * folder browser. The picking methods first ask whether enough open files are left, then run their
 * picker, and only then enter the session to publish. Results of the first three go through
 * Answer, which either emits shareRefused or shows an error dialog. SessionGuard lives in narrow
 * blocks, so that no picker or error dialog runs while one is held.
 */
#include "MediaShare.h"

#include "ClientLayer.h"
#include "OpenFileHeadroom.h"
#include "PublishRecords.h"
#include "Publisher.h"
#include "SessionGuard.h"
#include "TextModel.h"
#include "WindowPicker.h"

#include <QDir>
#include <QErrorMessage>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace tavrelo {
namespace vantorra {
namespace client {

// Qt's dialog syntax separates filters with ";;". The first entry joins the image and video
// patterns, so a new extension has to be added here twice and once more in the matching constant
// below.
const char MediaShare::kDefaultAllFilesFilter[] =
    "All Supported (*.jpg *.jpeg *.png *.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm "
    "*.mkv *.mpg);; Images (*.jpg *.jpeg *.png);; Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov "
    "*.mp4 *.ts *.webm *.mkv *.mpg)";
const char MediaShare::kDefaultImageFilter[] = "Images (*.jpg *.jpeg *.png)";
const char MediaShare::kDefaultVideoFilter[] =
    "Videos (*.3g2 *.3gp *.3gp2 *.3gpp *.asf *.wmv *.avi *.m4v *.mov *.mp4 *.ts *.webm *.mkv *.mpg)";

MediaShare::MediaShare(QObject* parent) : QObject(parent) {}

MediaShare::~MediaShare() = default;

// Registers for publishing notifications. Without a publisher nothing is registered, and the
// caller is not told.
void MediaShare::JoinSession()
{
    SessionGuard session;
    if (session.Publishing() != nullptr) {
        session.Publishing()->AddNotify(this);
    }
}

// The destructor does not unregister, so this has to be called while the object still exists.
void MediaShare::LeaveSession()
{
    SessionGuard session;
    if (session.Publishing() != nullptr) {
        session.Publishing()->RemoveNotify(this);
    }
}

void MediaShare::SetDisplayFolderBrowserFactory(DisplayFolderBrowserFactory factory)
{
    m_folderBrowserFactory = std::move(factory);
}

// Replaces the three filters under one lock, so FileFilter cannot read a string while it is being
// written.
void MediaShare::OnSupportedPostTypesChange(const std::set<int32_t>& postTypes, const std::string& allFilesFilter,
                                            const std::string& imageFilter, const std::string& videoFilter)
{
    (void)postTypes;
    std::lock_guard<std::mutex> lock(m_filterLock);
    m_allFilesFilter = allFilesFilter;
    m_imageFilter = imageFilter;
    m_videoFilter = videoFilter;
}

// Option 0 selects all files, 1 images and 2 videos; other values give an empty filter.
QString MediaShare::FileFilter(int typeOption)
{
    std::lock_guard<std::mutex> lock(m_filterLock);
    switch (typeOption) {
    case 0:
        return QString::fromStdString(m_allFilesFilter);
    case 1:
        return QString::fromStdString(m_imageFilter);
    case 2:
        return QString::fromStdString(m_videoFilter);
    default:
        return QString();
    }
}

void MediaShare::ShowError(const char* text)
{
    QErrorMessage message;
    message.showMessage(QString::fromUtf8(text));
    // Blocks until the user closes the dialog. Without it the local dialog would be destroyed as
    // soon as the method returns.
    message.exec();
}

bool MediaShare::IsSharingLive()
{
    SessionGuard session;
    return session.Publishing() != nullptr && session.Publishing()->IsSharingLive();
}

// Sorts the outcome of a publish call. Too few open files is reported by signal with a text that
// fits the situation; other failures show the given error. Call it after the SessionGuard block
// has ended, since both paths may open a guard or block on a dialog.
bool MediaShare::Answer(RESULT r, const char* error)
{
    if (r == RESULT_TOO_FEW_OPEN_FILES) {
        RefuseShare();
    } else if (Failed(r)) {
        ShowError(error);
    }
    return Succeeded(r);
}

void MediaShare::RefuseShare()
{
    RefHolder<TextModel> model;
    model.Attach(new TextModel());
    model->Initialize();
    std::string text;
    // The wording depends on whether something is already being shared.
    if (IsSharingLive()) {
        model->GetTooFewOpenFilesToShareText(OpenFileHeadroom::LimitText(), text);
    } else {
        model->GetTooFewOpenFilesForAnyShareText(OpenFileHeadroom::LimitText(), text);
    }
    emit shareRefused(QString::fromStdString(text));
}

// Asked before a picker opens, so that the user does not choose something that would then be
// refused.
bool MediaShare::EnoughOpenFilesToShare()
{
    if (Succeeded(Publisher::RoomToShare())) {
        return true;
    }
    RefuseShare();
    return false;
}

// Needs no picker and so no check beforehand; a shortage of open files shows up in the publish
// result and is handled by Answer.
bool MediaShare::shareDesktop()
{
    PublishDesktop_t desktop;
    desktop.pixelFormat = 2;
    RESULT r = RESULT_OK;
    {
        SessionGuard session;
        Publisher* publisher = session.Publishing();
        if (publisher == nullptr) {
            return false;
        }
        UUID elementId;
        r = publisher->Publish(desktop, elementId);
        // System audio is switched on only after the desktop was published. If the setting cannot
        // be read, audio stays off.
        if (Succeeded(r)) {
            bool shareAudio = false;
            if (Failed(session.Layer()->GetAutoShareAudioWithDesktop(&shareAudio))) {
                shareAudio = false;
            }
            if (shareAudio) {
                publisher->SetSystemAudioSharing(true);
            }
        }
    }
    return Answer(r, "Error publishing desktop.");
}

bool MediaShare::shareAppWindow()
{
    if (!EnoughOpenFilesToShare()) {
        return false;
    }
    WindowHandle window = NullWindowHandle;
    pixelscrape::PickWindowToShare(&window);
    if (window == NullWindowHandle) {
        return false;
    }
    PublishWindow_t record;
    record.window = window;
    RESULT r = RESULT_OK;
    {
        SessionGuard session;
        Publisher* publisher = session.Publishing();
        if (publisher == nullptr) {
            // A picked window that does not get published has to be given back, here and after a
            // failed publish below.
            pixelscrape::RemoveSharedWindow(window);
            return false;
        }
        UUID elementId;
        r = publisher->Publish(record, elementId);
    }
    if (Failed(r)) {
        pixelscrape::RemoveSharedWindow(window);
    }
    return Answer(r, "Error publishing application window.");
}

bool MediaShare::shareMediaFile(int showFromX, int showFromY, int typeOption)
{
    (void)showFromX;
    (void)showFromY;
    // Each way out emits fileSelectorClosed exactly once: here on refusal, otherwise right after
    // the dialog returns and before anything is published.
    if (!EnoughOpenFilesToShare()) {
        emit fileSelectorClosed();
        return false;
    }
    const QString filter = FileFilter(typeOption);
    std::string lastFolder;
    {
        SessionGuard session;
        if (session.Publishing() != nullptr) {
            session.Publishing()->GetLastFileLocation(&lastFolder);
        }
    }
    QString startFolder = lastFolder.empty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                             : QString::fromStdString(lastFolder);
    // A folder that is gone would be offered as the file's name.
    if (!QDir(startFolder).exists()) {
        startFolder = QDir::homePath();
    }
    const QStringList chosen =
        QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Select file(s) to share"), startFolder, filter);
    emit fileSelectorClosed();
    if (chosen.isEmpty()) {
        return false;
    }

    std::vector<std::string> paths;
    for (const QString& path : chosen) {
        paths.push_back(path.toStdString());
    }
    // The folder of the first file, cut at its last separator of either kind.
    const std::string& first = paths.front();
    const size_t slash = first.rfind('/');
    const size_t backslash = first.rfind('\\');
    size_t cut = std::string::npos;
    // npos is the largest size_t, so std::max may be used only when both separators were found.
    // For "C:\media/set\a.png" they are at 8 and 12, and the folder is "C:\media/set".
    if (slash != std::string::npos && backslash != std::string::npos) {
        cut = std::max(slash, backslash);
    } else if (slash != std::string::npos) {
        cut = slash;
    } else {
        cut = backslash;
    }

    RESULT r = RESULT_OK;
    {
        SessionGuard session;
        Publisher* publisher = session.Publishing();
        if (publisher == nullptr) {
            return false;
        }
        // A name without a separator, or with its only one at position 0 as in "/a.png", leaves
        // the remembered folder unchanged. The folder is stored even if publishing then fails.
        if (cut != std::string::npos && cut > 0) {
            publisher->SetLastFileLocation(first.substr(0, cut));
        }
        r = publisher->PublishFiles(paths, UUID());
    }
    return Answer(r, "Error publishing local files.");
}

bool MediaShare::sharePublicMediaFile()
{
    if (!EnoughOpenFilesToShare()) {
        emit fileSelectorClosed();
        return false;
    }
    // Without a factory there is no browser, which counts as a cancelled choice.
    std::unique_ptr<IDisplayFolderBrowser> browser = m_folderBrowserFactory ? m_folderBrowserFactory() : nullptr;
    std::vector<std::string> paths;
    const bool accepted = browser != nullptr && browser->Run(&paths);
    if (accepted) {
        for (const std::string& path : paths) {
            RESULT r = RESULT_OK;
            {
                // The guard is taken anew for each path, so the error dialog runs without it. A
                // failed file does not stop the next ones, but a missing publisher ends the loop.
                SessionGuard session;
                Publisher* publisher = session.Publishing();
                if (publisher == nullptr) {
                    break;
                }
                UUID elementId;
                r = publisher->Publish(PublishVideo_t(path, true), elementId);
            }
            if (Failed(r)) {
                ShowError("Error publishing display video.");
            }
        }
    }
    emit fileSelectorClosed();
    return false;
}

}  // namespace client
}  // namespace vantorra
}  // namespace tavrelo
