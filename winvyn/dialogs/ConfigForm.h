#pragma once

#include "platform/win/WindowMessages.h"
#include "winvyn/dialogs/ControlSnapshot.h"
#include "winvyn/model/TextTables.h"
#include "winvyn/model/VynShell.h"
#include "winvyn/shell/EntityDialog.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPushButton;
class QStyleOptionViewItem;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TLocation;
class TMainFM;
class TVynEntity;

// The validation's texts beyond the dialogs' common table ConfigFormTexts (keys from 100), and
// the base's captions.
extern const T_KeyedText ConfigFormDialogTexts[];
extern const T_CaptionText ConfigFormCaptions[];

// The base of every configuration dialog: a tree of the entities of one kind on the left, the
// number and name of the selected one with New, Delete and Save on top, and the kind's pages
// on the right. The controls edit a working copy of the selected entity, never the stored
// one; a save validates the copy and commits it through the main window, which stores it and
// sends it to a connected panel. A derived dialog adds its controls and overrides StoreEntity
// and ShowEntity, calling the base first. GUI thread only.
class TConfigForm : public QWidget, public Platform::TWindowProc, public TEntityDialog
{
    Q_OBJECT
public:
    // The location is not owned; its configuration is what the dialog shows.
    TConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);
    ~TConfigForm() override;
    TConfigForm(const TConfigForm&) = delete;
    TConfigForm& operator=(const TConfigForm&) = delete;

    // The kind the dialog edits (its Tag).
    std::uint8_t Tag() const { return m_tag; }
    void SetKind(std::uint8_t kind) override { m_tag = kind; }
    TMainFM& Main() const { return m_main; }
    TLocation* Location() const { return m_location; }
    TVynEntity* WorkingEntity() const { return m_workingEntity.get(); }
    TVynEntity* ShownEntity() const { return m_shownEntity; }
    // Replaces the working copy (derived constructors make a blank one of their kind).
    void SetWorkingEntity(TVynEntity* entity);
    std::uint32_t OptionMask() const { return m_optionMask; }

    // The operations of the dialog.
    // The entity of the top-level node of the number, or null.
    virtual TVynEntity* FindEntity(std::uint32_t number) const;
    // The data of the index-th selected node, or null.
    virtual void* SelectedEntityAt(int index) const;
    // Controls -> working copy: the name (unless the edit is empty) and the area references.
    virtual void StoreEntity();
    // A pair (stored, edited) the dialog changed besides its own entity; false when none is left.
    // The edited one is the caller's to delete after its commit.
    virtual bool NextChangedEntity(TVynEntity*& stored, TVynEntity*& edited);
    // Entity (or null) -> working copy -> controls.
    virtual void ShowEntity(TVynEntity* entity);
    // Ticks the area check list from the working copy.
    virtual void ShowAreaLinks();
    void UpdateEntityNode(TVynEntity* entity) override;
    void DeleteEntityNode(std::uint8_t kind, std::uint32_t number) override;
    void AddReferenceNode(std::uint32_t number, TVynEntity* referenced) override;
    void RemoveReferenceNode(std::uint32_t number, TVynEntity* referenced) override;
    void SelectEntity(std::int64_t number) override;
    // The stored entity of the top-level node above the selection, or null.
    TVynEntity* SelectedEntity() const;
    void ShowSelectedEntity() override;
    void ClearTree() override;
    void InitAreaList() override;
    void RemoveAreaItem(const TVynEntity* area) override;
    bool SaveEntity() override;
    void RefreshModuleNames(int flag) override;
    void EnablePages(bool enable) override;

    // Validation and commit.
    // Validates and commits one pair; notAllowed is set when the user lacks the change right.
    bool CommitEntity(TVynEntity* stored, TVynEntity* edited, bool& notAllowed);
    // Every check; shows its own messages; may alter the edited entity and then sets changed.
    bool ValidateEntity(TVynEntity* edited, bool& changed);
    // The pincode rules against the stored system's master and installer pincodes and the
    // other users' pincodes; the first failure is shown and gives false.
    bool CheckPincode(const char* code, const TVynEntity* user, bool isMaster, bool isInstaller);
    bool IsPincodeUnique(const char* code, const TVynEntity* user, const char* label);
    // A user pincode has the system's PIN length (any length without a system; pin 0 always);
    // otherwise a warning and false.
    bool HasPinCodeLength(const char* code);
    // UID 0 is always free; otherwise false when another top-level entity has it.
    bool IsUidByteFree(std::uint8_t uid, const TVynEntity* stored) const;
    // "XX XX XX XX": four pairs of 0-9 or A-F separated by single blanks.
    static bool IsUidTextValid(const char* text);
    // False, with a warning naming the other entity, when another top-level entity has the text.
    bool IsUidTextFree(const char* text, const TVynEntity* stored);
    // The pincode a user entity shows: digits with right 256, stars otherwise.
    std::string PincodeText(const char* pin) const;

    // For derived dialogs.
    void ShowAreaList(bool visible);
    // Sets the control's caption to row `row` of the table and its Tag property to the row;
    // returns the row's key. A row without a text hides the control and gives 0.
    std::int32_t SetControlFromTable(QWidget* control, const T_KeyedText* table, int row);
    // A message box of the dialog; the button pressed (MR_OK ...).
    int Message(const std::string& text, T_MsgDlgType type, T_MsgDlgButtons buttons = MB_OK);
    // The text of the key: ConfigFormTexts below 100, ConfigFormDialogTexts from 100.
    static const char* Text(int key);

    // Handlers.
    virtual void BtnNewClick();
    virtual void BtnDeleteClick();
    void BtnSaveClick();
    void EntityTreeChange();
    void EntityTreeDblClick();
    // Before a node is drawn: an entity not available in the configuration is drawn silver,
    // any other black; selected and group nodes keep their colours.
    void EntityTreeAdvancedCustomDrawItem(const QModelIndex& index, QStyleOptionViewItem& option) const;
    // Key codes as the window messages give them (46 Delete).
    virtual void EntityTreeKeyDown(int key);
    void EditIdKeyPress(char key);
    void FormShow();

    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;
    void OnEntityChanged(std::uint8_t kind, std::uint32_t number);

    // Controls.
    QWidget* TopPanel() const { return m_topPanel; }
    QLineEdit* EditId() const { return m_editId; }
    QLineEdit* EditName() const { return m_editName; }
    QPushButton* BtnNew() const { return m_btnNew; }
    QPushButton* BtnDelete() const { return m_btnDelete; }
    QPushButton* BtnSave() const { return m_btnSave; }
    QTreeWidget* EntityTree() const { return m_tree; }
    QTabWidget* PageControl() const { return m_pages; }
    QWidget* TabSheetConfiguration() const { return m_configurationSheet; }
    QListWidget* AreaList() const { return m_areas; }
    QLabel* LabNotSupported() const { return m_labNotSupported; }
    // The top-level node of the number, or null.
    QTreeWidgetItem* EntityNode(std::uint32_t number) const;

protected:
    // New's work: the rights and limit checks, then a new entity that takes its defaults from
    // the working copy. `prepare` puts what a derived dialog asked for into the working copy
    // only once nothing can refuse any more, so a refused New leaves the shown entity's copy
    // as it was. True when the entity was made.
    bool NewEntity(const std::function<void(TVynEntity& working)>& prepare = {});
    // Shows the entity (or none) and remembers what showing put in the controls and the working
    // copy, so a save can tell what the user changed from what the show gave.
    void ShowAndRemember(TVynEntity* entity);
    // True while an entity is shown, no control has changed since and the working copy equals
    // the stored entity: a store would only write what the controls cannot show (a value beyond
    // a spin's range, a code without a combo item, a field the dialog keeps no control for).
    bool Untouched() const;
    // False while the control holds what showing the entity put there: a store leaves the field
    // alone, so a value the control cannot show stays as stored. True when nothing was shown.
    bool ControlChanged(const QWidget* control) const;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::uint32_t m_optionMask{0};
    std::uint32_t m_changedEntityCursor{0};
    bool m_skipAutoSave{false};
    // Set while a selection move saves the entity shown before.
    bool m_movingOn{false};

private:
    void BuildForm();
    void FillAreaList();
    void AddReferenceNodes(QTreeWidgetItem* node, TVynEntity* entity);
    QTreeWidgetItem* NewNode(QTreeWidgetItem* parent, const std::string& text, void* data);
    void InsertTopLevel(QTreeWidgetItem* node);
    void SetNodeText(QTreeWidgetItem* node, const std::string& text);
    std::string DisplayText(const TVynEntity* entity) const;
    static TVynEntity* NodeEntity(const QTreeWidgetItem* node);
    QTreeWidgetItem* SelectedNode() const;
    bool CanChange() const;

    TMainFM& m_main;
    TLocation* m_location;
    std::uint8_t m_tag{0};
    std::unique_ptr<TVynEntity> m_workingEntity;
    TVynEntity* m_shownEntity{nullptr};
    TControlSnapshot m_snapshot;
    bool m_saveAsked{false};
    bool m_treeEnabled{true};

    QWidget* m_topPanel{nullptr};
    QLabel* m_labId{nullptr};
    QLineEdit* m_editId{nullptr};
    QLabel* m_labName{nullptr};
    QLineEdit* m_editName{nullptr};
    QPushButton* m_btnNew{nullptr};
    QPushButton* m_btnDelete{nullptr};
    QPushButton* m_btnSave{nullptr};
    QTreeWidget* m_tree{nullptr};
    QTabWidget* m_pages{nullptr};
    QWidget* m_configurationSheet{nullptr};
    QListWidget* m_areas{nullptr};
    QLabel* m_labAreas{nullptr};
    QLabel* m_labNotSupported{nullptr};
};

// Registers the configuration dialogs with the main window's registry; one line a dialog.
void RegisterConfigDialogs();
