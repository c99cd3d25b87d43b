/*
 * Lets a window draw whole widgets and single grid cells through callbacks given at construction,
 * without a subclass for each drawing.
 */
#pragma once

#include <QPainter>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <utility>

// A control the diagnostics window draws itself.
class TDiagnPaintBox final : public QWidget
{
public:
    using T_Paint = std::function<void(QPainter&)>;
    // The callback is called untested on each paint, so it must not be empty.
    TDiagnPaintBox(QWidget* parent, T_Paint paint) : QWidget(parent), m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_paint(painter);
    }

private:
    T_Paint m_paint;
};

// The cells of a grid the diagnostics window draws itself.
class TDiagnCellDelegate final : public QStyledItemDelegate
{
public:
    using T_Draw = std::function<void(QPainter&, int column, int row, const QRect&)>;
    TDiagnCellDelegate(QObject* parent, T_Draw draw) : QStyledItemDelegate(parent), m_draw(std::move(draw)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter is shared with the view: save and restore keep this cell's pen, font and
        // clip from leaking into the next.
        painter->save();
        painter->setClipRect(option.rect);
        m_draw(*painter, index.column(), index.row(), option.rect);
        painter->restore();
    }

private:
    T_Draw m_draw;
};
