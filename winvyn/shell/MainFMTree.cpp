/*
 * Keeps the tree of groups, locations and configuration files in step with the program database
 * and with the folders on disk. A group is a folder in the data folder, a location a folder in its
 * group's, and a file node a .dat file in that. Menu clicks, keys and edits in place end in a few
 * shared methods that check the name, change the database through ChangeProgramDb, move or remove
 * the folder under a journal, and touch the node last. Group and location nodes hold raw pointers
 * into m_programDb, so the tree must be cleared or rebuilt when that database is replaced.
 */
#include "kov/runtime/FileReplacement.h"
#include "platform/forms/Text.h"
#include "winvyn/model/FileTexts.h"
#include "winvyn/model/GoodCopy.h"
#include "winvyn/shell/FolderJournal.h"
#include "winvyn/shell/MainFM.h"
#include "winvyn/shell/ShellTexts.h"

#include <QAction>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// The level is 0 for a group, 1 for a location and 2 for a file. The data role holds the record's
// pointer on the first two levels only, and the text role the last accepted name, which a refused
// edit goes back to.
constexpr int levelRole = Qt::UserRole;
constexpr int dataRole = Qt::UserRole + 1;
constexpr int textRole = Qt::UserRole + 2;

void SetEnabled(QMainWindow* window, const char* name, bool enabled)
{
    if (auto* action = window->findChild<QAction*>(name))
        action->setEnabled(enabled);
}

// Configuration files are "*.dat" in any letter case, as the pattern matches them on the
// system the files come from.
bool HasDatExtension(const std::string& name)
{
    // A name of exactly four characters, ".dat" itself, still counts as having the extension.
    if (name.size() < 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    // The cast matters for bytes above 127: toupper is undefined for a negative char.
    for (char& c : extension)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".DAT";
}

} // namespace

// Gives -1 for no node, so callers can switch on the level without a null check. A node whose
// level was not set would read as 0, a group, which is why the level is set where a node is made.
int TMainFM::NodeLevel(const QTreeWidgetItem* node)
{
    return node ? node->data(0, levelRole).toInt() : -1;
}

// The level is checked before the pointer is cast, since the same role holds a TLocation on level
// 1. Any other node, or none, gives null.
TLocationDB* TMainFM::NodeGroup(const QTreeWidgetItem* node) const
{
    return NodeLevel(node) == 0 ? reinterpret_cast<TLocationDB*>(node->data(0, dataRole).value<quintptr>())
                                : nullptr;
}

TLocation* TMainFM::NodeLocation(const QTreeWidgetItem* node) const
{
    return NodeLevel(node) == 1 ? reinterpret_cast<TLocation*>(node->data(0, dataRole).value<quintptr>())
                                : nullptr;
}

// Climbs to the top level, so a group, location or file node gives its group's node; null stays
// null.
QTreeWidgetItem* TMainFM::GroupNodeOf(QTreeWidgetItem* node) const
{
    while (node && node->parent())
        node = node->parent();
    return node;
}

std::string TMainFM::GroupFolder(const TLocationDB* group) const
{
    return m_dataFolder + "/" + group->Name();
}

std::string TMainFM::LocationFolder(const TLocationDB* group, const TLocation* location) const
{
    return GroupFolder(group) + "/" + location->Name();
}

// The group passed as except is left out of the search, so a group being renamed does not clash
// with itself; null checks against all groups. The comparison is exact, letter case included.
bool TMainFM::GroupNamed(const std::string& name, const TLocationDB* except) const
{
    for (const TLocationDB* group = m_programDb->Groups().First(); group; group = group->Next())
        if (group != except && group->Name() == name)
            return true;
    return false;
}

bool TMainFM::LocationNamed(const TLocationDB* group, const std::string& name, const TLocation* except)
{
    for (const TLocation* location = group->First(); location; location = location->Next())
        if (location != except && location->Name() == name)
            return true;
    return false;
}

// A name becomes one step of a path, so it must not climb, split or cut it: "..", "a/b" and a name
// with a zero byte in it are refused, while "a.b" passes.
bool TMainFM::IsFolderName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Links and ".." are resolved first, and the path need not exist yet. The comparison goes by path
// components, not by characters: with /p/Data as the data folder, /p/Database/x fails at
// "Database", where a plain prefix test would let it pass. The data folder itself does not count
// as inside, so it can be neither deleted nor renamed through here.
bool TMainFM::InsideDataFolder(const std::string& path) const
{
    std::error_code error;
    const fs::path base = fs::weakly_canonical(m_dataFolder, error);
    const fs::path target = fs::weakly_canonical(path, error);
    if (error)
        return false;
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t)
        if (t == target.end() || *t != *b)
            return false;
    return t != target.end();
}

// Sets the shown and the remembered name together; if they drifted apart, the next edit would
// compare with a wrong old name and build a wrong old path. m_filling goes back to its earlier
// value instead of false, so a caller that is still filling stays so.
void TMainFM::SetNodeText(QTreeWidgetItem* node, const std::string& text)
{
    const bool old = m_filling;
    m_filling = true;
    node->setText(0, Forms::FromBytes(text));
    node->setData(0, textRole, Forms::FromBytes(text));
    m_filling = old;
}

// Does nothing during a full build, which would otherwise sort again for each location added.
void TMainFM::SortTree()
{
    if (!m_building)
        m_tree->sortItems(0, Qt::AscendingOrder);
}

// Makes the node without sorting the tree.
QTreeWidgetItem* TMainFM::AddGroupNode(TLocationDB* group)
{
    const bool old = m_filling;
    m_filling = true;
    auto* node = new QTreeWidgetItem(m_tree);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    node->setData(0, levelRole, 0);
    node->setData(0, dataRole, quintptr(group));
    SetNodeText(node, group->Name());
    m_filling = old;
    return node;
}

QTreeWidgetItem* TMainFM::FindGroupNode(const TLocationDB* group) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        if (NodeGroup(m_tree->topLevelItem(i)) == group)
            return m_tree->topLevelItem(i);
    return nullptr;
}

// Rebuilds the whole tree from the database and brings the window to its state with no location
// open. m_building holds off sorting and selecting in AddLocationNode, and m_filling stays set
// until the selection has been cleared.
void TMainFM::BuildLocationTree()
{
    m_building = true;
    m_filling = true;
    m_tree->clear();
    for (TLocationDB* group = m_programDb->Groups().First(); group; group = group->Next())
    {
        const std::string folder = GroupFolder(group);
        // A group whose name cannot be a folder still gets its node, only no folder.
        if (IsFolderName(group->Name()) && InsideDataFolder(folder))
            MakeFolder(folder);
        QTreeWidgetItem* node = AddGroupNode(group);
        for (TLocation* location = group->First(); location; location = location->Next())
            AddLocationNode(node, location);
    }
    m_building = false;
    // Sorted once, after every node is in.
    m_tree->sortItems(0, Qt::AscendingOrder);
    m_tree->setCurrentItem(nullptr);
    m_filling = false;

    for (const char* name :
         {"MenuCloseLocation", "MenuCloseConnection", "MenuOpenFile", "MenuSaveFile", "menuExportFile"})
        SetEnabled(this, name, false);
    for (const char* name : {"MenuOpenConnection", "MenuGroupAction", "MenuAddLocation", "MenuDeleteLocation",
                             "MenuModifyLocation"})
        SetEnabled(this, name, true);
    m_sideToolBar->hide();
    m_mdi->hide();
    m_locationInfoPanel->show();
    // With no groups topLevelItem gives null, and the change handler is then called with null.
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    LocationTreeViewChange(m_tree->currentItem());
    m_topToolBar->setEnabled(false);
}

// Adds the location's node, or refreshes the one already there for the same index. The refresh
// takes over the name and the pointer, which may have changed, and does not read the folder again.
// Returns null when the node given is not a group.
QTreeWidgetItem* TMainFM::AddLocationNode(QTreeWidgetItem* groupNode, TLocation* location)
{
    TLocationDB* group = NodeGroup(groupNode);
    if (!group || !location)
        return nullptr;
    const std::string folder = LocationFolder(group, location);
    // Both names are checked as well as the resolved path, since a name with a slash could still
    // end up inside the data folder but in another group's place. If this fails the node is made,
    // but no folder is created or read.
    const bool safe =
        IsFolderName(group->Name()) && IsFolderName(location->Name()) && InsideDataFolder(folder);
    std::error_code error;
    if (safe)
        MakeFolder(folder);
    const bool old = m_filling;
    m_filling = true;
    QTreeWidgetItem* node = FindLocationNode(groupNode, location->Index());
    if (node)
    {
        SetNodeText(node, location->Name());
        node->setData(0, dataRole, quintptr(location));
        if (SelectedLocation() == location)
            m_tree->setCurrentItem(node);
        m_filling = old;
        return node;
    }
    node = new QTreeWidgetItem(groupNode);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    node->setData(0, levelRole, 1);
    node->setData(0, dataRole, quintptr(location));
    SetNodeText(node, location->Name());
    // A new location is selected only if none is yet, so adding one does not take the user away
    // from the current one.
    if (!m_building && !SelectedLocation())
        m_tree->setCurrentItem(node);
    SortTree();
    // With the error code given, a folder that cannot be opened yields an empty loop, and the
    // location simply shows no files.
    if (safe)
        for (const auto& entry : fs::directory_iterator(folder, error))
        {
            const std::string name = entry.path().filename().string();
            if (HasDatExtension(name) && entry.is_regular_file(error))
            {
                auto* file = new QTreeWidgetItem(node);
                file->setFlags(file->flags() | Qt::ItemIsEditable);
                file->setData(0, levelRole, 2);
                SetNodeText(file, name);
            }
        }
    m_filling = old;
    return node;
}

// Matches by index, not by pointer or name, so a node is found again after its location was
// renamed.
QTreeWidgetItem* TMainFM::FindLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id) const
{
    if (!groupNode)
        return nullptr;
    for (int i = 0; i < groupNode->childCount(); ++i)
        if (TLocation* location = NodeLocation(groupNode->child(i)); location && location->Index() == id)
            return groupNode->child(i);
    return nullptr;
}

// An index that is not in the group clears the selection, as the search then gives null.
void TMainFM::SelectLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id)
{
    m_tree->setCurrentItem(FindLocationNode(groupNode, id));
}

// A file node stands for the location it lies in; a group node or no selection gives null.
TLocation* TMainFM::SelectedLocation() const
{
    QTreeWidgetItem* node = m_tree->currentItem();
    while (node && NodeLevel(node) > 1)
        node = node->parent();
    return NodeLocation(node);
}

TLocation* TMainFM::CreateLocation(TLocationDB* group, const std::string& name, const std::string& ipText,
                                   std::uint32_t id)
{
    TLocation* location = group->GetOrCreateLocation(id);
    location->SetName(name);
    location->SetIpAddress(ipText);
    return location;
}

// Deletes depth first, going on after a failure so that as much as possible goes and each leftover
// is told. True means the folder is gone, and a path that was not there counts as gone;
// DeleteWithFolder closes its journal on that result.
bool TMainFM::DeleteFolder(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return true;
    if (!InsideDataFolder(path))
    {
        Message(ShellText(ST_PATH_OUTSIDE), MT_ERROR);
        return false;
    }
    for (const auto& entry : fs::directory_iterator(path, error))
    {
        // A link to a directory is removed as a link below and not entered, so what it points to
        // keeps its contents.
        if (entry.is_directory(error) && !entry.is_symlink(error))
        {
            // One left makes this folder's removal below fail, which is told.
            (void)DeleteFolder(entry.path().string());
            continue;
        }
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
        if (!fs::remove(entry.path(), error))
            TellNotRemoved(entry.path().string(), error);
    }
    // Removes only an empty folder, so anything left inside makes this fail and the result false.
    if (!fs::remove(path, error))
    {
        TellNotRemoved(path, error);
        return false;
    }
    return true;
}

void TMainFM::TellNotRemoved(const std::string& path, const std::error_code& error)
{
    Message(FileText(FT_NOT_REMOVED, path, error.value()), MT_ERROR);
}

// Renames the folder first and the database second, with the journal begun before either. A stop
// between the two steps thus leaves a record of both paths. The journal is ended only when folder
// and database agree again, on the new name or on the old one.
bool TMainFM::RenameWithFolder(const std::string& from, const std::string& to,
                               const std::function<bool(TWinVynDB&)>& rename)
{
    TFolderJournal journal(m_programFolder);
    if (!journal.Begin(from, to) || !RenameFolder(from, to))
    {
        journal.End();
        Message(ShellText(ST_RENAME_FAILED), MT_ERROR);
        return false;
    }
    if (ChangeProgramDb(rename))
    {
        journal.End();
        return true;
    }
    // The database keeps the old name: so does the folder. One that cannot follow now does at
    // the next start, by the journal.
    if (RenameFolder(to, from))
        journal.End();
    return false;
}

// Works the other way round from a rename: the database changes first, because a removed folder
// cannot be put back while a refused database change must cost no files. The journal is begun
// before both and stays if anything of the folder remains.
bool TMainFM::DeleteWithFolder(const std::string& folder, const std::function<bool(TWinVynDB&)>& remove)
{
    std::error_code error;
    // Without a folder on disk there is nothing to finish later, so no journal is begun and only
    // the database changes.
    const bool hasFolder = InsideDataFolder(folder) && fs::exists(folder, error);
    TFolderJournal journal(m_programFolder);
    if (hasFolder && !journal.Begin(folder, ""))
    {
        Message(MainText(66), MT_ERROR);
        return false;
    }
    if (!ChangeProgramDb(remove))
    {
        journal.End();
        return false;
    }
    // Gone from the database: what of the folder cannot go now, each told, the next start
    // removes by the journal.
    if (hasFolder && DeleteFolder(folder))
        journal.End();
    return true;
}

// Succeeds when the folder stands under the new name afterwards. Both ends must lie inside the
// data folder.
bool TMainFM::RenameFolder(const std::string& from, const std::string& to)
{
    if (from == to)
        return true;
    if (!InsideDataFolder(from) || !InsideDataFolder(to))
        return false;
    std::error_code error;
    if (fs::exists(to, error))
        return false; // never moved into another one's folder
    // A record whose folder is missing gets a new one under the new name, so the rename does not
    // fail for it. RenameWithFolder can then move that folder back like any other.
    if (fs::exists(from, error))
    {
        fs::rename(from, to, error);
        return !error;
    }
    return KovLibrary::TFileReplacement::MakeFolders(to);
}

// A failure is a warning only, and errno is read before another call can overwrite it.
bool TMainFM::MakeFolder(const std::string& folder)
{
    if (KovLibrary::TFileReplacement::MakeFolders(folder))
        return true;
    // What follows goes on without it, and makes it again when it is used.
    Message(FileText(FT_FOLDER_NOT_MADE, folder, errno), MT_WARNING);
    return false;
}

// Asks until the name is usable or the user gives up; a cancelled or empty answer ends it with
// false. The caller's taken test decides what counts as a clash, so groups and locations share the
// loop. Use name only when the result is true.
bool TMainFM::AskNewName(int captionKey, int promptKey, int takenKey,
                         const std::function<bool(const std::string&)>& taken, std::string& name)
{
    for (;;)
    {
        name.clear();
        if (!m_prompter->InputQuery(MainText(captionKey), MainText(promptKey), name) || name.empty())
            return false;
        if (!IsFolderName(name))
            Message(ShellText(ST_BAD_NAME), MT_ERROR);
        else if (taken(name))
            Message(MainText(takenKey), MT_ERROR);
        else
            return true;
    }
}

void TMainFM::MenuAddGroupClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    std::string name;
    if (!AskNewName(
            86, 87, 83, [this](const std::string& wanted) { return GroupNamed(wanted, nullptr); }, name))
        return;
    // Without its folder the group is not added.
    if (const std::string folder = m_dataFolder + "/" + name;
        !KovLibrary::TFileReplacement::MakeFolders(folder))
    {
        Message(FileText(FT_FOLDER_NOT_MADE, folder, errno), MT_ERROR);
        return;
    }
    // Set inside the change and used only after it has succeeded.
    TLocationDB* group = nullptr;
    if (!ChangeProgramDb(
            [&](TWinVynDB& db)
            {
                group = db.Groups().GetOrCreateGroup(0);
                group->SetName(name);
                return true;
            }))
        return;
    AddGroupNode(group);
    SortTree();
}

void TMainFM::MenuModifyGroupClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    QTreeWidgetItem* node = m_tree->currentItem();
    TLocationDB* group = NodeGroup(node);
    if (!group)
        return;
    std::string name;
    // The group itself is left out of the test, so entering its present name is accepted here and
    // then dropped as no change by LocationTreeViewEdited, which does the renaming for both this
    // command and an edit in place.
    if (!AskNewName(
            87, 87, 83, [this, group](const std::string& wanted) { return GroupNamed(wanted, group); }, name))
        return;
    LocationTreeViewEdited(node, name);
    LocationTreeViewChange(node);
}

void TMainFM::MenuDeleteGroupClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    QTreeWidgetItem* node = m_tree->currentItem();
    TLocationDB* group = NodeGroup(node);
    if (!group)
        return;
    // Only a group without locations can go; deleting never cascades into them.
    if (group->First())
    {
        Message(MainText(91), MT_ERROR);
        return;
    }
    if (node->childCount() > 0 &&
        m_prompter->MessageDlg(MainText(88), MT_CONFIRMATION, MB_YES | MB_NO) == MR_NO)
        return;
    // A name that cannot be a folder gives an empty path, so no path is built from it and only the
    // database record goes.
    const std::string folder = IsFolderName(group->Name()) ? GroupFolder(group) : std::string();
    if (!DeleteWithFolder(folder,
                          [this, group](TWinVynDB& db)
                          {
                              delete SameGroup(db, group);
                              return true;
                          }))
        return;
    // Goes last, and only after success: its pointer names a record that no longer exists. Qt
    // takes a deleted item and its children out of the tree.
    delete node;
}

void TMainFM::MenuAddLocationClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    // The new location goes into the group of the selected node, whatever its level, or into the
    // first group when nothing is selected.
    QTreeWidgetItem* groupNode =
        GroupNodeOf(m_tree->currentItem() ? m_tree->currentItem() : m_tree->topLevelItem(0));
    if (!groupNode)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s 1", FindText(CustomerGroupTexts, 1));
        TLocationDB* group = m_programDb->Groups().GetOrCreateGroup(0);
        group->SetName(name);
        groupNode = AddGroupNode(group);
    }
    TLocationDB* group = NodeGroup(groupNode);
    std::string name;
    if (!AskNewName(
            84, 82, 81, [group](const std::string& wanted) { return LocationNamed(group, wanted, nullptr); },
            name))
        return;
    // No location has the name, so a folder of it is left over (a save that never finished, a
    // database taken back from its copy): its files are the user's to give to the new location.
    const std::string folder = GroupFolder(group) + "/" + name;
    std::error_code error;
    // An empty folder is taken over without a question. One with content is used only on a clear
    // yes, and AddLocationNode then lists its .dat files under the new location.
    if (IsFolderName(group->Name()) && InsideDataFolder(folder) && fs::is_directory(folder, error) &&
        !fs::is_empty(folder, error) && !error)
    {
        char text[1024];
        std::snprintf(text, sizeof text, ShellText(ST_FOLDER_IN_USE), folder.c_str());
        if (m_prompter->MessageDlg(text, MT_WARNING, MB_YES | MB_NO, MR_NO) != MR_YES)
            return;
    }
    TLocation* location = nullptr;
    std::uint32_t id = 0;
    // The id starts at 0 and takes the index of the location made, so a second run of the callback
    // would ask for that same location again.
    if (!ChangeProgramDb(
            [&](TWinVynDB& db)
            {
                location = CreateLocation(SameGroup(db, group), name, "", id);
                id = location->Index();
                return true;
            }))
        return;
    AddLocationNode(groupNode, location);
    // Needed because AddLocationNode leaves the selection alone when another location is selected.
    SelectLocationNode(groupNode, location->Index());
}

void TMainFM::MenuDeleteLocationClick()
{
    if (!IsCommandEnabled(sender()))
        return;
    QTreeWidgetItem* node = m_tree->currentItem();
    // A selected file stands for its location here, so the whole location is deleted; the question
    // therefore names the location, not the file.
    if (NodeLevel(node) == 2)
        node = node->parent();
    TLocation* location = NodeLocation(node);
    if (!location)
        return;
    char text[512];
    std::snprintf(text, sizeof text, "%s %s?", MainText(85), location->Name().c_str());
    if (m_prompter->MessageDlg(text, MT_WARNING, MB_YES | MB_NO) != MR_YES)
        return;
    DeleteLocationNode(node->parent(), location->Index());
}

// Works from the index, and the callback looks the location up in the database it is handed
// instead of using the node's pointer. The folder path is built beforehand, while the record it
// takes the name from still exists.
void TMainFM::DeleteLocationNode(QTreeWidgetItem* groupNode, std::uint32_t id)
{
    QTreeWidgetItem* node = FindLocationNode(groupNode, id);
    if (!node)
        return;
    TLocationDB* group = NodeGroup(groupNode);
    TLocation* location = NodeLocation(node);
    const std::string folder = IsFolderName(group->Name()) && IsFolderName(location->Name())
                                   ? LocationFolder(group, location)
                                   : std::string();
    if (!DeleteWithFolder(folder,
                          [this, group, id](TWinVynDB& db)
                          {
                              delete SameGroup(db, group)->Get(id);
                              return true;
                          }))
        return;
    delete node;
}

// Groups and locations go through their menu commands, which do their own asking; only a file is
// asked about here.
void TMainFM::PopupDeleteClick()
{
    QTreeWidgetItem* node = m_tree->currentItem();
    switch (NodeLevel(node))
    {
    case 0:
        MenuDeleteGroupClick();
        return;
    case 1:
        MenuDeleteLocationClick();
        return;
    case 2:
        break;
    default:
        return;
    }
    if (m_prompter->MessageDlg(MainText(89), MT_CONFIRMATION, MB_YES | MB_NO) == MR_NO)
        return;
    TLocation* location = NodeLocation(node->parent());
    const std::string path =
        LocationFolder(NodeGroup(node->parent()->parent()), location) + "/" + Forms::ToBytes(node->text(0));
    DeleteFileNode(node, path);
}

void TMainFM::DeleteFileNode(QTreeWidgetItem* node, const std::string& path)
{
    // A path that resolves outside the data folder leaves file and node as they are, without a
    // message.
    if (!InsideDataFolder(path))
        return;
    // The node goes with the file: what could not be removed keeps it, and says so.
    const auto unmoved = TGoodCopy::Remove(path);
    for (const auto& [name, cause] : unmoved)
        Message(FileText(FT_NOT_REMOVED, name, cause), MT_ERROR);
    if (unmoved.empty())
        delete node;
}

void TMainFM::PopupMenuPopup()
{
    if (!IsCommandEnabled(nullptr))
        return;
    const bool selected = m_tree->currentItem() != nullptr;
    findChild<QAction*>("PopupDelete")->setVisible(selected);
    findChild<QAction*>("PopupOpen")->setVisible(false);
    findChild<QAction*>("PopupAddLocation")->setVisible(selected);
}

// Takes a new name for a node of any level, from an edit in place or from a command. The node may
// already show the new text, so the old name comes from the text role, and each refusal writes it
// back.
void TMainFM::LocationTreeViewEdited(QTreeWidgetItem* node, const std::string& newText)
{
    const std::string oldText = Forms::ToBytes(node->data(0, textRole).toString());
    auto keepOld = [&] { SetNodeText(node, oldText); };
    if (newText.empty() || newText == oldText)
    {
        keepOld();
        return;
    }
    const int level = NodeLevel(node);
    // A file name is checked further down instead, after its extension has been added.
    if (level < 2 && !IsFolderName(newText))
    {
        Message(ShellText(ST_BAD_NAME), MT_ERROR);
        keepOld();
        return;
    }
    if (level == 0)
    {
        TLocationDB* group = NodeGroup(node);
        if (GroupNamed(newText, group))
        {
            Message(MainText(83), MT_ERROR);
            keepOld();
            return;
        }
        // The folder and the database take the new name together, or neither does.
        if (!RenameWithFolder(m_dataFolder + "/" + oldText, m_dataFolder + "/" + newText,
                              [&](TWinVynDB& db)
                              {
                                  SameGroup(db, group)->SetName(newText);
                                  return true;
                              }))
        {
            keepOld();
            return;
        }
        SetNodeText(node, newText);
    }
    else if (level == 1)
    {
        TLocation* location = NodeLocation(node);
        TLocationDB* group = NodeGroup(node->parent());
        if (LocationNamed(group, newText, location))
        {
            Message(MainText(81), MT_ERROR);
            keepOld();
            return;
        }
        // The index is taken before the change, as the callback finds the location by it in the
        // database it is given.
        const std::uint32_t id = location->Index();
        if (!RenameWithFolder(GroupFolder(group) + "/" + oldText, GroupFolder(group) + "/" + newText,
                              [&](TWinVynDB& db)
                              {
                                  SameGroup(db, group)->Get(id)->SetName(newText);
                                  return true;
                              }))
        {
            keepOld();
            return;
        }
        SetNodeText(node, newText);
    }
    else
    {
        std::string name = newText;
        // "plant" becomes "plant.dat", while "plant.DAT" stays as typed.
        if (!HasDatExtension(name))
            name += ".dat";
        const std::string folder =
            LocationFolder(NodeGroup(node->parent()->parent()), NodeLocation(node->parent()));
        std::error_code error;
        // An existing file is never replaced. Shortening "a.dat" to "a" also ends here: the
        // extension makes it "a.dat" again, which exists, so the old name is put back without a
        // message.
        if (!IsFolderName(name) || !InsideDataFolder(folder + "/" + name) ||
            fs::exists(folder + "/" + name, error))
        {
            keepOld();
            return;
        }
        const auto unmoved = TGoodCopy::Rename(folder + "/" + oldText, folder + "/" + name);
        for (const auto& [path, cause] : unmoved)
            Message(FileText(FT_NOT_RENAMED, path, cause), MT_ERROR);
        // The node follows the file itself. If the file kept its old path, so does the node; if
        // only something that goes with it failed to move, the file has its new name and the node
        // must show it.
        if (!unmoved.empty() && unmoved.front().path == folder + "/" + oldText)
            keepOld();
        else
            SetNodeText(node, name);
    }
}

// Delete works on all three levels, Return and Enter only on locations and files; on a group they
// do nothing.
void TMainFM::LocationTreeViewKeyDown(int key)
{
    QTreeWidgetItem* node = m_tree->currentItem();
    const int level = NodeLevel(node);
    if (key == Qt::Key_Delete)
    {
        if (level == 0)
            MenuDeleteGroupClick();
        else if (level == 1)
            MenuDeleteLocationClick();
        else if (level == 2)
        {
            char text[512];
            std::snprintf(text, sizeof text, "%s %s?", MainText(85), Forms::ToBytes(node->text(0)).c_str());
            if (m_prompter->MessageDlg(text, MT_WARNING, MB_YES | MB_NO) != MR_YES)
                return;
            DeleteFileNode(node, m_selectedPath);
        }
    }
    else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && level == 1)
        OpenLocation(NodeLocation(node));
    else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && level == 2)
        PopupOpenClick();
}

bool TMainFM::eventFilter(QObject* watched, QEvent* event)
{
    // The Return that ends an edit in place comes on from the editor: it ends the edit only.
    if (watched == m_tree && event->type() == QEvent::KeyPress &&
        !m_tree->indexWidget(m_tree->currentIndex()))
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true ends these keys here, so the tree does not act on them as well; other
        // keys go on to it.
        if (key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter)
        {
            LocationTreeViewKeyDown(key);
            return true;
        }
    }
    // The memo still receives the key afterwards, as the event is passed on.
    if (watched == static_cast<QObject*>(m_memo) && event->type() == QEvent::KeyPress)
        MemoKeyPress();
    return QMainWindow::eventFilter(watched, event);
}
