/*
 * Lets the user browse the files a display offers and pick some by path. Choosing a folder runs
 * ListFolder, which queries the Publisher synchronously, parks the answers in pending lists and
 * has OnDataDone merge them into a cached tree of FolderNode objects. updateList then rebuilds the
 * rows from that tree, and two maps keyed by row pointer tell later clicks which file or folder a
 * row stands for. Code that touches the tree, the pending lists or the maps runs under m_lock. A
 * search redraws from the cache without a new request.
 */
#include "ServerDirectoryDialog.h"

#include "ClientLayer.h"
#include "CriticalSectionLock.h"
#include "Publisher.h"
#include "ui_ServerDirectoryDialog.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QMutexLocker>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidgetItem>

using tavrelo::CriticalSectionLock;
using tavrelo::vantorra::client::ClientLayer;
using tavrelo::vantorra::client::Publisher;

namespace {

// Translation entries are looked up under this context, so it has to match the one they are filed
// under.
const char kContext[] = "ServerDirectoryDialog";

QString Translated(const char* text)
{
    return QCoreApplication::translate(kContext, text);
}

QString FromUtf8(const std::string& text)
{
    // Passing the length keeps the whole string even if it holds a zero byte.
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

// The text after the last "." of a name, the whole name without one.
QString Extension(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // For "clip.mp4" the dot is at 4, so mid(5) gives "mp4". A name that ends in a dot gives an
    // empty string.
    return dot < 0 ? name : name.mid(dot + 1);
}

// One row of the list. Folders stay ahead of files whichever way the list
// is sorted.
class CustomFileItem : public QTreeWidgetItem {
public:
    CustomFileItem(const QStringList& texts, bool isFolder) : QTreeWidgetItem(texts), m_isFolder(isFolder) {}

    // Qt calls this to order rows and swaps the operands for a descending sort. The result for a
    // folder against a file therefore has to flip with the direction: ascending, folder < file is
    // true; descending, file < folder is true, and the folder still comes first.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // The cast holds because AddFolderItem and AddFileItem put nothing but CustomFileItem rows
        // in the tree.
        const auto& that = static_cast<const CustomFileItem&>(other);
        const QTreeWidget* tree = treeWidget();
        if (m_isFolder != that.m_isFolder) {
            const bool ascending = tree == nullptr || tree->header()->sortIndicatorOrder() == Qt::AscendingOrder;
            return m_isFolder == ascending;
        }
        // Folders compare by name whichever column is chosen, as their other columns show the same
        // text in each row.
        if (m_isFolder) {
            return directory.name < that.directory.name;
        }
        // Size and date compare the raw numbers, not the cell text: as text, "900 B" would sort
        // after "1.0 KB". Names compare byte by byte, so "Zoo" comes before "apple".
        switch (tree != nullptr ? tree->sortColumn() : 0) {
        case 1:
            return Extension(FromUtf8(file.name)) < Extension(FromUtf8(that.file.name));
        case 2:
            return file.size < that.file.size;
        case 3:
            return file.modified < that.file.modified;
        default:
            return file.name < that.file.name;
        }
    }

    ServerDirectoryDialog::FileInfo file;
    ServerDirectoryDialog::DirectoryInfo directory;

private:
    bool m_isFolder;
};

void StyleRow(QTreeWidgetItem* item, const char* icon, const QColor& nameColor, const QColor& otherColor)
{
    QFont bold = item->font(0);
    bold.setWeight(75);
    item->setFont(0, bold);
    item->setIcon(0, QIcon(QString::fromLatin1(icon)));
    item->setForeground(0, QBrush(nameColor));
    for (int column = 1; column < 4; ++column) {
        item->setForeground(column, QBrush(otherColor));
    }
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setTextAlignment(3, Qt::AlignCenter);
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

ServerDirectoryDialog::ServerDirectoryDialog(int unusedX, int unusedY, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ServerDirectoryDialog>()), m_unusedX(unusedX), m_unusedY(unusedY),
      m_root(std::make_unique<FolderNode>())
{
    // Has to come first, since the lines below use the widgets it creates. It also connects the
    // on_<widget>_<signal> slots by name, which is why they have no connect() call here.
    m_ui->setupUi(this);
    m_ui->mEditSearch->hide();
    m_ui->mBtnClearSearch->hide();
    setFocusPolicy(Qt::StrongFocus);
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setText(Translated("Open"));
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    m_ui->mTvFiles->setHeaderLabels(
        {Translated("Name"), Translated("Kind"), Translated("Size"), Translated("Date Modified")});
    m_ui->mTvFiles->header()->resizeSection(0, 300);
    m_ui->mTvFiles->header()->resizeSection(1, 70);
    m_ui->mTvFiles->header()->resizeSection(2, 90);
    // By name, A first: the order a user reads a folder in.
    m_ui->mTvFiles->sortByColumn(0, Qt::AscendingOrder);

    m_currentFolder.clear();
    // Fills the list before the dialog is shown, so construction waits for the display's answer.
    // It works ahead of the signalData connection below because OnDataDone calls updateList
    // directly.
    ListFolder(m_currentFolder);

    m_ui->mLblIndicatorWorking->hide();
    connect(this, &ServerDirectoryDialog::signalData, this, &ServerDirectoryDialog::updateList);
}

// Defined here, where Ui::ServerDirectoryDialog is a complete type, as unique_ptr needs in order
// to delete it.
ServerDirectoryDialog::~ServerDirectoryDialog() = default;

// Blocks until the dialog is closed. On cancel it returns false and leaves *paths untouched; on
// accept it replaces the old contents.
bool ServerDirectoryDialog::Run(std::vector<std::string>* paths)
{
    if (exec() != QDialog::Accepted) {
        return false;
    }
    *paths = GetSelectedFiles();
    return true;
}

std::vector<std::string> ServerDirectoryDialog::GetSelectedFiles()
{
    std::vector<std::string> paths;
    QMutexLocker lock(&m_lock);
    for (QTreeWidgetItem* item : m_ui->mTvFiles->selectedItems()) {
        // Folder rows are not in m_fileItems, so a mixed selection yields just its files.
        const auto file = m_fileItems.constFind(item);
        if (file != m_fileItems.constEnd()) {
            paths.push_back(file.value().path);
        }
    }
    return paths;
}

void ServerDirectoryDialog::ListFolder(const std::string& folder)
{
    std::string reported;
    std::vector<FileInfo> files;
    std::vector<DirectoryInfo> directories;
    {
        // This scope releases the connection lock before the handlers below take m_lock, so this
        // method never holds both. Without a connection the lists stay empty, and the call ends in
        // a redraw from the cache.
        ClientLayer* layer = ClientLayer::GetInstance();
        CriticalSectionLock session(layer->ConnectionLock);
        Publisher* publisher = layer->IsConnected() ? layer->GetPublisher() : nullptr;
        if (publisher != nullptr) {
            // A listing that fails or times out appends nothing.
            publisher->GetDisplaySideFiles(folder, &reported, &files);
            publisher->GetDisplaySideDirectories(folder, &reported, &directories);
        }
    }
    const QString folderText = FromUtf8(folder);
    OnReceiveFileData(folderText, files);
    OnReceiveDirectoryData(folderText, directories);
    OnDataDone(FromUtf8(reported));
}

void ServerDirectoryDialog::OnReceiveFileData(const QString& folder, const std::vector<FileInfo>& files)
{
    (void)folder;
    QMutexLocker lock(&m_lock);
    m_pendingFiles.insert(m_pendingFiles.end(), files.begin(), files.end());
}

void ServerDirectoryDialog::OnReceiveDirectoryData(const QString& folder, const std::vector<DirectoryInfo>& directories)
{
    (void)folder;
    QMutexLocker lock(&m_lock);
    m_pendingDirectories.insert(m_pendingDirectories.end(), directories.begin(), directories.end());
}

// Moves the pending entries into the tree node for the reported folder. An empty pending list
// leaves the node's cached entries as they were, so a failed listing does not wipe what was shown
// before.
void ServerDirectoryDialog::OnDataDone(const QString& reportedFolder)
{
    const std::string path = reportedFolder.toStdString();
    {
        QMutexLocker lock(&m_lock);
        if (!m_pendingFiles.empty()) {
            // The swap leaves the node's former files in the pending list, and the clear that
            // follows drops them. Without it they would be mixed into the next listing.
            FindFolderNode(path)->files.swap(m_pendingFiles);
            m_pendingFiles.clear();
        }
        if (!m_pendingDirectories.empty()) {
            MergeDirectories(path, m_pendingDirectories);
            m_pendingDirectories.clear();
        }
    }
    // Called after the scope has released m_lock, because updateList takes it itself.
    updateList();
}

// Walks the tree one "/"-separated part at a time and never returns null: at the first unknown
// part it gives the deepest node reached. With only "a/b" cached, "a/b/c" gives the node of "b",
// and an unknown first part gives the root. The caller holds m_lock, and the pointer is good until
// a merge or closeEvent drops the node.
ServerDirectoryDialog::FolderNode* ServerDirectoryDialog::FindFolderNode(const std::string& path)
{
    FolderNode* node = m_root.get();
    if (path.empty()) {
        return node;
    }
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        // For "a/bc" the first pass has slash 1 and takes "a"; the second starts at 2, finds no
        // slash and takes "bc" to the end.
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const auto child = node->children.find(part);
        if (child == node->children.end()) {
            return node;
        }
        node = child->second.get();
        if (slash == std::string::npos) {
            return node;
        }
        start = slash + 1;
    }
}

// Makes the children of a node match the listing. A child that is already known keeps its own
// files and subfolders and just gets fresh directory data; one that is no longer listed is erased
// with its whole subtree. The caller holds m_lock.
void ServerDirectoryDialog::MergeDirectories(const std::string& path, const std::vector<DirectoryInfo>& directories)
{
    FolderNode* node = FindFolderNode(path);
    std::map<std::string, bool> listed;
    for (const DirectoryInfo& directory : directories) {
        std::unique_ptr<FolderNode>& child = node->children[directory.name];
        if (!child) {
            child = std::make_unique<FolderNode>();
            // A plain back pointer is enough, since the parent owns the child and so outlives it.
            child->parent = node;
        }
        child->directory = directory;
        listed[directory.name] = true;
    }
    for (auto it = node->children.begin(); it != node->children.end();) {
        // erase() returns the next valid iterator; advancing an erased one would be undefined.
        it = listed.count(it->first) != 0 ? std::next(it) : node->children.erase(it);
    }
}

// Collects matches depth first, subfolders before the node's own files, ignoring case. It sees the
// cached tree alone, so a folder that has not been listed yet contributes no files.
void ServerDirectoryDialog::FindFiles(const FolderNode* node, const QString& text, std::vector<FileInfo>* found)
{
    for (const auto& child : node->children) {
        FindFiles(child.second.get(), text, found);
    }
    for (const FileInfo& file : node->files) {
        if (FromUtf8(file.name).contains(text, Qt::CaseInsensitive)) {
            found->push_back(file);
        }
    }
}

// The unit is chosen from the exact byte count before rounding: 1536 gives "1.5 KB", while 1048575
// is still below the MB limit and gives "1024.0 KB". GB is the largest unit, however big the file.
QString ServerDirectoryDialog::SizeText(uint64_t bytes)
{
    const double size = static_cast<double>(bytes);
    if (bytes < 1024u) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    if (bytes < 1048576u) {
        return QStringLiteral("%1 KB").arg(size / 1024, 0, 'f', 1);
    }
    if (bytes < 1073741824u) {
        return QStringLiteral("%1 MB").arg(size / 1024 / 1024, 0, 'f', 1);
    }
    return QStringLiteral("%1 GB").arg(size / 1024 / 1024 / 1024, 0, 'f', 1);
}

QString ServerDirectoryDialog::DateText(uint64_t modifiedMs)
{
    // Converted to local time first, so that "Today" and "Yesterday" follow the user's calendar
    // day and not the UTC one.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(modifiedMs)).toLocalTime();
    const QDate today = QDate::currentDate();
    if (modified.date() == today) {
        return QStringLiteral("Today ") + modified.toString(QStringLiteral("h:mm ap"));
    }
    if (modified.date() == today.addDays(-1)) {
        return QStringLiteral("Yesterday");
    }
    return modified.toString(QStringLiteral("MMM d yyyy"));
}

void ServerDirectoryDialog::AddFolderItem(const DirectoryInfo& directory)
{
    auto* item = new CustomFileItem(
        {FromUtf8(directory.name), QStringLiteral("Folder"), QStringLiteral("--"), QStringLiteral("--")}, true);
    // Set before the row joins the tree, because operator< reads it when the tree sorts.
    item->directory = directory;
    const QColor grey(102, 102, 102);
    StyleRow(item, ":GraphicalAssets/FolderIconWhite26@2x.png", grey, grey);
    m_ui->mTvFiles->addTopLevelItem(item);
    // Clicks find the folder through this map, keyed by the row's address. The tree owns the row,
    // so the entry must go when the tree is cleared.
    m_folderItems.insert(item, directory);
}

void ServerDirectoryDialog::AddFileItem(const FileInfo& file)
{
    const QString name = FromUtf8(file.name);
    auto* item =
        new CustomFileItem({name, QFileInfo(name).suffix(), SizeText(file.size), DateText(file.modified)}, false);
    item->file = file;
    StyleRow(item, ":GraphicalAssets/VideoIconWhite25@2x.png", QColor(139, 185, 118), QColor(129, 175, 108));
    m_ui->mTvFiles->addTopLevelItem(item);
    m_fileItems.insert(item, file);
}

// Rebuilds all rows from the cached tree without asking the display. It takes m_lock itself, and
// AddFolderItem and AddFileItem rely on that.
void ServerDirectoryDialog::updateList()
{
    QMutexLocker lock(&m_lock);
    m_ui->mTvFiles->clear();
    const FolderNode* node = FindFolderNode(m_currentFolder);
    // FindFolderNode may have stopped at an ancestor. If "a/b" has vanished, the view falls back
    // to "a" and the current folder follows it.
    m_currentFolder = node->directory.path;
    // The name comes from the display: the label shows it as plain text.
    const QString name = FromUtf8(node->directory.name);
    m_ui->mLblCurrFolder->setText(name.isEmpty() ? Translated("Public Folder") : name);
    // The root node never receives directory data, so an empty name marks the top, where there is
    // nothing to go back to.
    m_ui->mBtnPrevFolder->setEnabled(!name.isEmpty());
    // The keys point to rows that clear() has just deleted, so the maps are emptied before new
    // rows are added.
    m_fileItems.clear();
    m_folderItems.clear();

    std::vector<FileInfo> files;
    const QString search = m_ui->mEditSearch->text();
    if (!search.isEmpty()) {
        // A search shows a flat list: matches from this folder and its cached subfolders, with no
        // folder rows.
        FindFiles(node, search, &files);
    } else {
        for (const auto& child : node->children) {
            AddFolderItem(child.second->directory);
        }
        files = node->files;
    }
    for (const FileInfo& file : files) {
        AddFileItem(file);
    }
}

void ServerDirectoryDialog::on_mBtnPrevFolder_clicked()
{
    const FolderNode* node = nullptr;
    {
        QMutexLocker lock(&m_lock);
        // The root has no parent, so node stays null there and the click does nothing. After the
        // lock is released node is just tested for null, not dereferenced.
        node = m_currentFolder.empty() ? nullptr : FindFolderNode(m_currentFolder)->parent;
        if (node != nullptr) {
            m_currentFolder = node->directory.path;
        }
    }
    if (node != nullptr) {
        ListFolder(m_currentFolder);
    }
}

void ServerDirectoryDialog::on_mBtnClearSearch_clicked()
{
    // Clearing non-empty text fires textChanged, which redraws the full folder.
    m_ui->mEditSearch->clear();
}

void ServerDirectoryDialog::on_mEditSearch_textChanged(const QString& text)
{
    (void)text;
    // Reaches updateList through the connection made in the constructor.
    emit signalData();
}

// A single click on a folder row opens it; a file row is not in m_folderItems and stays merely
// selected.
void ServerDirectoryDialog::on_mTvFiles_clicked(const QModelIndex& index)
{
    (void)index;
    const QList<QTreeWidgetItem*> selected = m_ui->mTvFiles->selectedItems();
    std::string folder;
    {
        QMutexLocker lock(&m_lock);
        if (selected.size() != 1 || !m_folderItems.contains(selected.first())) {
            return;
        }
        // The path is copied out because ListFolder rebuilds the list and deletes the clicked row.
        folder = m_folderItems.value(selected.first()).path;
        // Set before the request, so updateList shows the new folder even if the listing brings
        // nothing.
        m_currentFolder = folder;
    }
    ListFolder(folder);
}

void ServerDirectoryDialog::on_mTvFiles_doubleClicked(const QModelIndex& index)
{
    (void)index;
    const QList<QTreeWidgetItem*> selected = m_ui->mTvFiles->selectedItems();
    QMutexLocker lock(&m_lock);
    if (selected.size() == 1 && m_fileItems.contains(selected.first())) {
        // Released before accept(), so that whatever closing the dialog sets off can take m_lock.
        lock.unlock();
        accept();
    }
}

// Open is enabled as soon as one selected row is a file; folders in the same selection do not
// block it.
void ServerDirectoryDialog::on_mTvFiles_itemSelectionChanged()
{
    bool anyFile = false;
    {
        QMutexLocker lock(&m_lock);
        for (QTreeWidgetItem* item : m_ui->mTvFiles->selectedItems()) {
            anyFile = anyFile || m_fileItems.contains(item);
        }
    }
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(anyFile);
}

void ServerDirectoryDialog::closeEvent(QCloseEvent* event)
{
    {
        QMutexLocker lock(&m_lock);
        // Drops the whole cache. The next updateList then finds just the empty root and resets the
        // current folder to it.
        m_root = std::make_unique<FolderNode>();
    }
    QDialog::closeEvent(event);
}

void ServerDirectoryDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Comes after the base handler so that the dialog itself ends up asking for the keyboard
    // focus.
    setFocus();
}
