#pragma once

#include <QDialog>

class QLabel;
class QToolButton;
class QWidget;

// The connect dialog: the route to the panel, ISDN or network, chosen by a tool bar button
// that closes the dialog with its modal result (MR_YES for ISDN, MR_NO for the network,
// MR_CANCEL). The ISDN button is hidden for a model that cannot be dialled (ModelSetA).
class TConnectForm final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int buttonWidth = 75;
    static constexpr int buttonHeight = 60;

    // oldImages: the buttons take the old pictures.
    explicit TConnectForm(bool oldImages, QWidget* parent = nullptr);

    // Set before the dialog shows: the open location's model is in ModelSetA.
    void SetModelSetA(bool modelSetA) { m_modelSetA = modelSetA; }
    // Hides the ISDN button for ModelSetA and centres the visible buttons on the tool bar.
    void FormShow();

    QToolButton* BtnIsdn() const { return m_btnIsdn; }
    QToolButton* BtnNetwork() const { return m_btnNetwork; }
    QToolButton* BtnCancel() const { return m_btnCancel; }
    QWidget* ToolBar() const { return m_toolBar; }

protected:
    void showEvent(class QShowEvent* event) override;

private:
    void FormCreate(bool oldImages);

    bool m_modelSetA{false};
    QLabel* m_labTitle;
    QWidget* m_toolBar;
    QToolButton* m_btnIsdn;
    QToolButton* m_btnNetwork;
    QToolButton* m_btnCancel;
};
