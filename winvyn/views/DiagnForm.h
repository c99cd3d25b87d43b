#pragma once

#include "platform/win/WindowMessages.h"
#include "winvyn/shell/DiagnosticsView.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace KovLibrary
{
struct T_XmlInstance;
struct T_XmlElement;
} // namespace KovLibrary

class QLineEdit;
class QListWidget;
class QFont;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QRect;
class QScrollArea;
class QScrollBar;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;
class TMainFM;
class TVynCardReader;
class TVynDevice;
class TVynElementList;
class TVynEntity;

// The one diagnostics window: live data of one entity of the open configuration, chosen in
// the list at its left, on the tabs access control (card readers), modules and areas, with
// the panel's texts in a memo below. While shown it polls the panel through the main window;
// the answers arrive through DiagnosticsAnswerGrammar. Made at start-up, kept to the end;
// everything runs on the GUI thread.
class TDiagnForm final : public QWidget, public Platform::TWindowProc, public TDiagnosticsView
{
    Q_OBJECT
public:
    static constexpr int itemHeight = 22;
    static constexpr int moduleRowHeight = 28;
    static constexpr std::uint8_t noBreak = 255;
    static constexpr int memoLimit = 30000;
    // The image lists, by the pictures they hold.
    enum T_ImageList
    {
        IMG_22X22,
        IMG_16X16,
        IMG_80X27,
        IMG_AREA_STATES
    };

    explicit TDiagnForm(TMainFM& main, QWidget* parent = nullptr);
    ~TDiagnForm() override;

    // Window list and selection.
    void FillEntityList() override;
    TVynEntity* SelectedEntity() const;
    TVynDevice* SelectedModule() const;
    TVynCardReader* SelectedCardReader() const;
    // The entity kind the active tab lists: 27, 1 or 3.
    std::uint8_t TabKind() const;
    void SelectTab(std::uint8_t kind);
    void lbEntitiesClick();
    void pageCtrlChange();
    void FormActivate();
    void FormShow();
    void FormHide();
    void FormResize();
    void RefreshActiveTab();
    void Timer1Timer();
    // The polling step of this tick: -1 none, else 0 (force), 1 (query of the tab), 2 (modules).
    int DiagnosticsSchedule();
    // Starts the class-wide schedule afresh (a new program run does, a test may).
    static void ResetSchedule();
    bool RefillPending() const { return m_refillPending; }
    // Compatibility with the progress window's placement.
    bool RefreshPending() const { return m_refillPending; }

    // Window messages 33778 to 33781.
    Platform::LRESULT WndProc(Platform::UINT message, Platform::WPARAM wParam,
                              Platform::LPARAM lParam) override;
    void OnEntityAdded(std::uint8_t kind, std::uint32_t number);
    void OnEntityChanged(std::uint8_t kind, std::uint32_t number);
    void OnEntityRemoved(const TVynEntity* entity);
    // Clears every pointer of the window and cell of the access grids that holds the entity.
    void ForgetEntity(const TVynEntity* entity) override;
    void OnDiagnosticsResult() { RefreshActiveTab(); }
    Platform::HWND Handle() const override { return m_handle; }

    // What the answers write (DiagnosticsAnswers.cpp).
    void ResetExtDiagnostics();
    TVynEntity* BoundEntity() const { return m_boundEntity; }
    void SetBoundEntity(TVynEntity* entity) { m_boundEntity = entity; }
    int& CurrentIndex(std::uint16_t token);
    void RequestRepaint() { m_repaintPending = true; }
    bool RepaintPending() const { return m_repaintPending; }
    void ModuleDiagnosticsCompleted();
    std::uint64_t LastModuleDiagnostics() const { return m_lastModuleTick; }
    // The memo's rules: lines without their carriage returns, empty ones dropped, a piece
    // without a line end continued on the last line, the oldest lines dropped past the limit.
    void AddDiagnosticsText(const char* text);
    // The entity of the open configuration; null without one.
    TVynEntity* FindEntity(std::uint8_t kind, std::uint32_t number) const;
    TMainFM& Main() const { return m_main; }

    // Access control tab (DiagnAccessTab.cpp).
    void ClearAccessGrids();
    void SetAccessColumns(int count);
    void PutAccessCell(QTableWidget* grid, int column, int row, TVynEntity* entity);
    void PutAccessText(QTableWidget* grid, int column, int row, const std::string& text);
    TVynEntity* AccessCellEntity(QTableWidget* grid, int column, int row) const;
    std::string AccessCellText(QTableWidget* grid, int column, int row) const;
    void FillReaderChain();
    TVynEntity* FindCardByNumber(const char* number, std::size_t length, const TVynCardReader* reader) const;
    void OnCardEvent(KovLibrary::T_XmlInstance* instance, KovLibrary::T_XmlElement* element);
    std::uint32_t EvaluateAccess(TVynEntity* group, TVynEntity* door, TVynEntity* doorGroup) const;
    int CardGroupX(const TVynEntity* group) const;
    int ReaderGroupX(const TVynEntity* doorGroup) const;
    void DrawAccessLegend(QPainter& canvas, int x, int y, const QFont& font, int height, int width);
    void DrawChainMark(QPainter& canvas, int x, int y, bool passed, bool readerGrid);
    void grdCrDiagn_CardDrawCell(QTableWidget* grid, QPainter& canvas, int column, int row,
                                 const QRect& rect);
    void grdCrDiagn_CardMouseDown(int column, int row);
    void pbxCrDiagnPaint(QPainter& canvas);
    int CardBreakRow() const { return m_cardBreakRow; }
    int ReaderBreakRow() const { return m_readerBreakRow; }
    bool CardPresented() const { return m_cardPresented; }

    // Modules tab (DiagnModuleTab.cpp).
    void SetModuleRowCount();
    int ModuleRowCount() const;
    // The row table of the selected module's type when the index is below its count.
    const struct T_ModuleRow* ModuleRows(int index) const;
    void grdModuleDiagnDrawCell(QPainter& canvas, int column, int row, const QRect& rect);
    // The texts a cell shows (what grdModuleDiagnDrawCell writes, the graphs left out).
    std::string ModuleCellText(int column, int row) const;
    // How far from its left what a cell shows reaches, at the column's width.
    int ModuleCellExtent(int column, int row) const;
    void DrawRefreshIndicator();
    // Where the refresh bar turns from green to red, in pixels of the given width.
    int RefreshSplit(int width) const;
    void edPhoneNrChange();
    void btnTestMbusDialerClick();
    void btnCancelTestClick();

    // Areas tab (DiagnAreaTab.cpp).
    void BuildAreaTree();
    void btnArmClick() { SetSelectedAreaArmed(true); }
    void btnDisarmClick() { SetSelectedAreaArmed(false); }
    void SetSelectedAreaArmed(bool arm);

    // Drawing a list item (the picture index of an area item, -1 none, for the tests too).
    void lbEntitiesDrawItem(QPainter& canvas, int index, const QRect& rect, bool selected);
    static int AreaPicture(std::uint8_t state);

    const QPixmap& Picture(T_ImageList list, int index) const;

    // Controls, by their names.
    QTabWidget* pageCtrl{nullptr};
    QWidget* tbshAccessCtrl{nullptr};
    QWidget* tbshModules{nullptr};
    QWidget* tbshAreas{nullptr};
    QScrollArea* scbxEntities{nullptr};
    QListWidget* lbEntities{nullptr};
    QPlainTextEdit* memoDiagn{nullptr};
    QSplitter* bsSkinSplitter1{nullptr};
    QTableWidget* grdCrDiagn_Card{nullptr};
    QTableWidget* grdCrDiagn_Reader{nullptr};
    QWidget* pbxCrDiagn{nullptr};
    QScrollBar* scbCrDiagn{nullptr};
    QTableWidget* grdModuleDiagn{nullptr};
    QWidget* pbxTimeFromRefresh{nullptr};
    QWidget* pnlModuleTestCtrls{nullptr};
    QLineEdit* edPhoneNr{nullptr};
    QLineEdit* edAccountNr{nullptr};
    QPushButton* btnTestMbusDialer{nullptr};
    QPushButton* btnCancelTest{nullptr};
    QTreeWidget* tvAreaDiagn{nullptr};
    QScrollBar* scbAreaDiagn{nullptr};
    QPushButton* btnArm{nullptr};
    QPushButton* btnDisarm{nullptr};
    QTimer* Timer1{nullptr};

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildAccessTab();
    void BuildModulesTab();
    void BuildAreasTab();
    void SetListHeight();
    int IndexOfEntity(const TVynEntity* entity) const;
    TVynEntity* ItemEntity(int index) const;
    void InsertItem(int index, TVynEntity* entity);
    void FitModuleColumns();
    void MakePictures();

    TMainFM& m_main;
    Platform::HWND m_handle{nullptr};
    // Window state, in the order the window keeps it.
    TVynEntity* m_boundEntity{nullptr};
    TVynEntity* m_door{nullptr};
    TVynElementList* m_doorGroups{nullptr};
    TVynEntity* m_cardReader{nullptr};
    TVynEntity* m_lastSelected{nullptr};
    int m_scheduleCounter{0};
    int m_currentInput{-1};
    int m_currentOutput{-1};
    int m_currentTamper{-1};
    int m_cardBreakRow{noBreak};
    int m_readerBreakRow{noBreak};
    bool m_refillPending{true};
    bool m_repaintPending{false};
    bool m_cardPresented{false};
    std::uint64_t m_lastModuleTick{0};
    // Guards against the list's own selection signals while it is being filled.
    bool m_filling{false};
    // The memo's last line came without a line end.
    bool m_memoLineOpen{false};
    // Moved to the middle of the main window at its first show.
    bool m_placed{false};
    std::array<std::vector<QPixmap>, 4> m_pictures;
};

// The window made at start-up; null before and after.
extern TDiagnForm* DiagnForm;
