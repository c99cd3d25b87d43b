#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QWidget;
class TLocation;
class TMainFM;
class TVynEntity;

// What the main window asks of the open configuration dialog; the dialogs implement it. All
// on the GUI thread.
class TEntityDialog
{
public:
    virtual ~TEntityDialog() = default;

    // The kind the dialog edits; set by the main window right after construction.
    virtual void SetKind(std::uint8_t kind) = 0;
    // Adds or relabels the entity's node and its reference groups; another kind is ignored.
    virtual void UpdateEntityNode(TVynEntity* entity) = 0;
    virtual void DeleteEntityNode(std::uint8_t kind, std::uint32_t number) = 0;
    virtual void AddReferenceNode(std::uint32_t number, TVynEntity* referenced) = 0;
    virtual void RemoveReferenceNode(std::uint32_t number, TVynEntity* referenced) = 0;
    // -1 (or a number without a node) selects nothing.
    virtual void SelectEntity(std::int64_t number) = 0;
    virtual void ShowSelectedEntity() = 0;
    virtual void ClearTree() = 0;
    virtual void InitAreaList() = 0;
    // Drops an area about to be removed from the area check list, which holds its address.
    virtual void RemoveAreaItem(const TVynEntity* area) = 0;
    virtual void EnablePages(bool enable) = 0;
    virtual void RefreshModuleNames(int flag) = 0;
    // Stores, validates and commits the pending edits; true when something was committed.
    virtual bool SaveEntity() = 0;
    // Takes a presented card number as the card dialog's New would; other dialogs ignore it.
    virtual void AddCardNumber(const std::string& number) { (void)number; }
};

// The registry of the configuration dialogs by tag (the kind they edit): the dialogs register
// their factories once at start-up, the main window makes its windows from them.
using T_ConfigFormFactory = std::function<QWidget*(TMainFM& main, TLocation* location)>;
void RegisterConfigForm(int tag, T_ConfigFormFactory factory);
// Null when no dialog is registered for the tag.
const T_ConfigFormFactory* ConfigFormFactory(int tag);
// The dialog side of a window, or null for a window that is no configuration dialog.
TEntityDialog* AsEntityDialog(QWidget* form);
