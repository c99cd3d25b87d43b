#pragma once
// What the benches of the main window share: a prompter that answers everything at once and
// one fixed network adapter.

#include "winvyn/shell/MainFM.h"

#include <string>
#include <vector>

namespace Bench
{
class TQuietPrompter final : public TShellPrompter
{
public:
    int MessageDlg(const std::string&, T_MsgDlgType, std::uint16_t, int) override { return MR_OK; }
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    bool PasswordQuery(const std::string&, const std::string&, std::string&) override { return false; }
    int ExecModal(QDialog&) override { return 0; }
};

class TOneAdapter final : public TAdapterSource
{
public:
    std::vector<T_NetworkAdapter> Adapters() const override
    {
        return {{"eth0", "10.0.0.2", "00:11:22:33:44:55"}};
    }
};
} // namespace Bench
