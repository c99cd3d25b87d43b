/*
 * Edits one door on two tabs: options, outputs and lock time on the first, card readers on the
 * second. The constructor fills the lists from the location, ShowEntity loads the working door
 * into the controls and StoreEntity writes them back. The reader buttons change only the list of
 * connected readers, which reaches the door in StoreEntity. The exception is a reader that belongs
 * to another door: that door is changed and committed as soon as the user agrees.
 */
#include "winvyn/dialogs/DoorConfigForm.h"

#include "platform/forms/Text.h"
#include "winvyn/dialogs/DialogLists.h"
#include "winvyn/dialogs/Globals.h"
#include "winvyn/model/kinds/VynDoor.h"
#include "winvyn/shell/TranslateForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

TDoorConfigForm::TDoorConfigForm(TMainFM& main, TLocation* location, QWidget* parent)
    : TConfigForm(main, location, parent)
{
    setObjectName("TDoorConfigForm");
    QWidget* sheet = TabSheetConfiguration();
    auto* column = new QWidget(sheet);
    auto* lists = new QVBoxLayout(column);
    lists->setContentsMargins(0, 0, 0, 0);
    lists->addWidget(NamedLabel(column, "labOptions"));
    m_options = NamedList(column, "chlbOptions", 260);
    m_options->setFixedHeight(60);
    lists->addWidget(m_options);
    lists->addWidget(NamedLabel(column, "labOutputs"));
    m_outputs = NamedList(column, "chlbOutputs", 260);
    lists->addWidget(m_outputs);
    auto* lockGroup = new QGroupBox(column);
    lockGroup->setObjectName("grpbLockActivationTime");
    lockGroup->setFixedWidth(260);
    auto* lockRow = new QVBoxLayout(lockGroup);
    m_lockTime = new QSpinBox(lockGroup);
    m_lockTime->setObjectName("spedLockActivationTime");
    m_lockTime->setRange(1, 25);
    m_lockTime->setValue(defaultLockActivationTime);
    lockRow->addWidget(m_lockTime);
    lists->addWidget(lockGroup);
    lists->addStretch(1);
    // The cast is unchecked, so the base's configuration sheet must have a grid layout. The column
    // goes into grid column 1 and spans rows 0 and 1.
    static_cast<QGridLayout*>(sheet->layout())->addWidget(column, 0, 1, 2, 1);

    auto* readerSheet = new QWidget;
    readerSheet->setObjectName("TabSheetCardreader");
    auto* grid = new QGridLayout(readerSheet);
    m_connectedReaders = NamedList(readerSheet, "lvConnectedReaders", 260);
    m_connectedReaders->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_readers = NamedList(readerSheet, "lvReaders", 260);
    QLayout* buttons =
        ListButtonColumn(readerSheet, {{"btnAddReader", [this] { btnAddReaderClick(); }},
                                       {"btnRemoveReader", [this] { btnRemoveReaderClick(); }},
                                       {"btnClearReaders", [this] { btnClearReadersClick(); }}});
    grid->addWidget(NamedLabel(readerSheet, "labConnectedReaders"), 0, 0);
    grid->addWidget(NamedLabel(readerSheet, "labAllReaders"), 0, 2);
    grid->addWidget(m_connectedReaders, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_readers, 1, 2);
    grid->setColumnStretch(3, 1);
    PageControl()->addTab(readerSheet, Forms::FromBytes(DoorReaderSheetCaption));

    // ShowEntity and StoreEntity cast the working entity to TVynDoor and skip the door's own
    // fields when the cast fails, so it has to be a door.
    SetWorkingEntity(new TVynDoor(0, 0));
    // The output and reader lists get their items once, here; ShowEntity changes only check marks
    // and the current row. The items hold bare entity addresses, so the entities must outlive
    // them.
    FillEntityList(m_outputs, location, VYN_CLASS_OUTPUT, true);
    FillEntityList(m_readers, location, VYN_CLASS_CARD_READER, false);
    TStrings options;
    FillStringsFromTable(DoorOptionTexts, options, &m_optionMask, -1);
    for (int i = 0; i < options.Count(); ++i)
        AddCheckListItem(m_options, options.Strings(i), options.Objects(i));
    TranslateForm(this, DoorConfigFormCaptions);
    setWindowTitle(Forms::FromBytes(DoorConfigFormCaptions[0].text));
    ShowAreaList(true);
}

void TDoorConfigForm::ShowEntity(TVynEntity* entity)
{
    TConfigForm::ShowEntity(entity);
    const auto* door = entity ? dynamic_cast<const TVynDoor*>(WorkingEntity()) : nullptr;
    if (!door)
    {
        // Row -1 means no current item, which is what an empty reader list needs.
        m_readers->setCurrentRow(m_readers->count() ? 0 : -1);
        MaskToCheckList(m_options, 0);
        for (int i = 0; i < m_outputs->count(); ++i)
            SetItemChecked(m_outputs, i, false);
        m_lockTime->setValue(defaultLockActivationTime);
        m_connectedReaders->clear();
        return;
    }
    MaskToCheckList(m_options, door->Options);
    CheckReferencedItems(m_outputs, door, VYN_CLASS_OUTPUT);
    m_lockTime->setValue(door->LockActivationTime);
    FillWithReferences(m_connectedReaders, door, VYN_CLASS_CARD_READER);
}

void TDoorConfigForm::StoreEntity()
{
    TConfigForm::StoreEntity();
    auto* door = dynamic_cast<TVynDoor*>(WorkingEntity());
    if (!door)
        return;
    // The old references go first, so that an output whose box was unchecked is dropped;
    // connecting the checked items alone could only add.
    door->ClearReferences(VYN_CLASS_OUTPUT);
    ConnectCheckedItems(m_outputs, door);
    // Bits outside m_optionMask have no check box here and keep their stored value. With a mask of
    // 3, stored options of 13 and only bit 2 checked, 13 & ~3 leaves 12 and the result is 14.
    door->Options = (door->Options & ~m_optionMask) | CheckListToMask(m_options);
    door->ClearReferences(VYN_CLASS_CARD_READER);
    ConnectListItems(m_connectedReaders, door);
    // The spin box's range of 1 to 25 fits the byte, so the cast loses nothing.
    door->LockActivationTime = std::uint8_t(m_lockTime->value());
}

// Works from the current row for the ownership question, but appends the selected rows. Each early
// return leaves the list of connected readers as it was.
void TDoorConfigForm::btnAddReaderClick()
{
    auto* reader = reinterpret_cast<TVynEntity*>(CheckListObject(m_readers, m_readers->currentRow()));
    if (!reader)
        return;
    // Looks at the reader's first door only. A reader without a door, or already on the shown
    // door, is added without a question.
    TVynEntity* other = reader->ConnectedEntity(VYN_CLASS_DOOR, 0);
    if (other && other != ShownEntity())
    {
        std::string question;
        TVynData::AppendFormat(question, FindText(DoorFormTexts, 1), reader->Name(), other->Name());
        if (Message(question, MT_CONFIRMATION, MB_YES | MB_NO) != MR_YES)
            return;
        // The lambda gets the copy that CommitOtherEntity makes, not the stored door. If the
        // commit fails, the reader stays with the other door and must not appear in this one's
        // list.
        if (!CommitOtherEntity(*this, other, [reader](TVynEntity& door) { door.Disconnect(reader); }))
            return;
    }
    AppendSelectedItems(m_readers, m_connectedReaders);
}

void TDoorConfigForm::btnRemoveReaderClick()
{
    // Deleting a QListWidgetItem also takes it out of its list. The reader entity behind it is
    // untouched; its reference goes when StoreEntity rebuilds them.
    qDeleteAll(m_connectedReaders->selectedItems());
}

void TDoorConfigForm::btnClearReadersClick()
{
    m_connectedReaders->clear();
}
