#pragma once

#include <QWidget>

// The diagnostics window, made at start-up and hidden; the progress window places itself
// under it while it shows.
class TDiagnForm final : public QWidget
{
    Q_OBJECT
public:
    explicit TDiagnForm(QWidget* parent = nullptr);
    // Refills the list of the active tab; while hidden only marks a refresh as pending.
    void FillEntityList();
    bool RefreshPending() const { return m_refreshPending; }

private:
    bool m_refreshPending{false};
};
