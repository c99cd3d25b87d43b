#pragma once

#include "winvyn/dialogs/ConfigForm.h"

class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;

// The doors: options, the outputs and card readers they drive, their areas and the lock's
// activation time. A reader taken from another door leaves that door at once (after a
// question); this door holds it once it is saved.
class TDoorConfigForm final : public TConfigForm
{
    Q_OBJECT
public:
    static constexpr int defaultLockActivationTime = 5;

    TDoorConfigForm(TMainFM& main, TLocation* location, QWidget* parent = nullptr);

    void ShowEntity(TVynEntity* entity) override;
    void StoreEntity() override;

    void btnAddReaderClick();
    void btnRemoveReaderClick();
    void btnClearReadersClick();

    QListWidget* chlbOptions() const { return m_options; }
    QListWidget* chlbOutputs() const { return m_outputs; }
    QSpinBox* spedLockActivationTime() const { return m_lockTime; }
    QListWidget* lvReaders() const { return m_readers; }
    QListWidget* lvConnectedReaders() const { return m_connectedReaders; }

private:
    QListWidget* m_options;
    QListWidget* m_outputs;
    QSpinBox* m_lockTime;
    QListWidget* m_readers;
    QListWidget* m_connectedReaders;
};

extern const T_KeyedText DoorOptionTexts[];
extern const T_KeyedText DoorFormTexts[];
extern const T_CaptionText DoorConfigFormCaptions[];
// A page carries no caption of its own: its tab shows this.
extern const char* const DoorReaderSheetCaption;
