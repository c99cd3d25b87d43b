#pragma once

#include "winvyn/shell/PasswordForm.h"

#include <QWidget>

// The server-mode window; made at start-up, hidden until server mode is built.
class TServerForm final : public QWidget
{
    Q_OBJECT
public:
    explicit TServerForm(QWidget* parent = nullptr);
};
