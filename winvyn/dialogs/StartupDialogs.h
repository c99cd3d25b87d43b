#pragma once

#include <QDialog>

// The date dialog and the LED colour dialog, made at start-up; their pages come with the
// configuration dialogs.
class TDateEditForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TDateEditForm(QWidget* parent = nullptr);
};

class TledColorForm final : public QDialog
{
    Q_OBJECT
public:
    explicit TledColorForm(QWidget* parent = nullptr);
};
