/*
 * Lets a test run the model without a real window, location or message queue. The model calls the
 * fakes through their virtual methods; they answer from public fields the test sets and log what
 * arrives in public vectors the test reads afterwards. The observer and the shell reach the model
 * through one installed pointer each, so a test must keep the installed object alive while the
 * model runs. The free functions build expected parameters, fill a configuration and turn a
 * display into comparable text.
 */
#pragma once

#include "kov/console/Display.h"
#include "kov/runtime/Message.h"
#include "winvyn/model/VynDB.h"
#include "winvyn/model/VynEntity.h"
#include "winvyn/model/VynShell.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// An observer that records the model's messages in the order they arrive.
class TRecordingObserver : public KovLibrary::TObserver
{
public:
    // The defaulted comparison takes the sender by address, so an expected message must name the
    // very same object.
    struct T_Message
    {
        std::uint16_t id;
        std::uint32_t param;
        const KovLibrary::TBaseClass* sender;
        bool operator==(const T_Message&) const = default;
    };

    // TBaseClass is a virtual base, so this most derived class has to initialize it itself.
    TRecordingObserver() : TBaseClass("TRecordingObserver") {}

    // The message is stored before the hook runs, so a hook that calls Count already finds it
    // included. The message data is not recorded.
    std::uint32_t PostMessageA(std::uint16_t id, std::uint32_t param, const KovLibrary::T_MessageData*,
                               KovLibrary::TBaseClass* sender) override
    {
        messages.push_back({id, param, sender});
        if (onMessage)
            onMessage(messages.back());
        return static_cast<std::uint32_t>(messages.size());
    }
    using TObserver::PostMessageA;
    using TObserver::SendMessageA;
    // Only the sender is noted; messages it posted earlier stay in the log and still count.
    std::uint32_t DeleteMessages(const KovLibrary::TBaseClass* sender) override
    {
        withdrawn.push_back(sender);
        return 0;
    }
    std::uint32_t FlushMessages(const KovLibrary::TBaseClass*) override { return 0; }

    std::size_t Count(std::uint16_t id) const
    {
        std::size_t n = 0;
        for (const T_Message& message : messages)
            n += message.id == id ? 1 : 0;
        return n;
    }

    std::vector<T_Message> messages;
    std::vector<const KovLibrary::TBaseClass*> withdrawn;
    std::function<void(const T_Message&)> onMessage;
};

// Installs an observer for the life of a test.
class TObserverScope
{
public:
    explicit TObserverScope(KovLibrary::TObserver* observer) { TVynEntity::SetObserver(observer); }
    // Leaves no observer installed, rather than restoring an earlier one, so scopes must not be
    // nested.
    ~TObserverScope() { TVynEntity::SetObserver(nullptr); }
    TObserverScope(const TObserverScope&) = delete;
    TObserverScope& operator=(const TObserverScope&) = delete;
};

// The class goes in the upper 16 bits and the number in the lower: class 3, number 5 gives
// 0x00030005. The number must stay below 65536, or its high bits mix into the class.
inline std::uint32_t Param(T_VynClass cls, std::uint32_t number)
{
    return std::uint32_t{cls} << 16 | number;
}

class TFakeLocation : public TVynLocation
{
public:
    std::int16_t ProductCode() const override { return productCode; }
    T_FirmwareVersion FirmwareVersion() const override { return firmware; }
    std::uint32_t VersionRange() const override { return versionRange; }
    TVynDB* Configuration() const override { return configuration; }
    bool IsEntitySupported(const TVynEntity* entity) const override
    {
        // A null entity is never supported; without a predicate any other entity is. The predicate
        // returns true to refuse.
        return entity && (!unsupported || !unsupported(entity));
    }
    int MaxPacCount() const override { return maxPacCount; }

    std::int16_t productCode{55};
    T_FirmwareVersion firmware{2, 41};
    std::uint32_t versionRange{2};
    TVynDB* configuration{nullptr};
    int maxPacCount{8};
    std::function<bool(const TVynEntity*)> unsupported;
};

// The main window as the model sees it; installed for its own lifetime.
class TFakeShell : public TVynShell
{
public:
    struct T_Post
    {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool operator==(const T_Post&) const = default;
    };

    TFakeShell() { SetVynShell(this); }
    ~TFakeShell() override { SetVynShell(nullptr); }
    TFakeShell(const TFakeShell&) = delete;
    TFakeShell& operator=(const TFakeShell&) = delete;

    TVynLocation* CurrentLocation() const override { return location; }
    bool Connected() const override { return connected; }
    int MessageDlg(const char* text, T_MsgDlgType, T_MsgDlgButtons) override
    {
        // A null text is logged as an empty question, because a string cannot be built from null.
        questions.emplace_back(text ? text : "");
        return answer;
    }
    void PostToAllForms(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override
    {
        posts.push_back({message, wParam, lParam});
    }
    std::string EntityDisplayText(const TVynEntity* entity, bool numbered) const override
    {
        // The asterisk tells text obtained through the shell from a plain DisplayName.
        return "*" + entity->DisplayName(numbered);
    }

    const T_VynSettings& Settings() const override { return settings; }

    TVynLocation* location{nullptr};
    bool connected{false};
    T_VynSettings settings;
    int answer{MR_YES};
    std::vector<std::string> questions;
    std::vector<T_Post> posts;
};

// Creates an entity of the class and number and adds it to the configuration.
inline TVynEntity* AddEntity(TVynDB& db, T_VynClass cls, std::uint32_t number, std::uint8_t type = 0)
{
    TVynEntity* entity = TVynEntity::Create(cls, type, number);
    if (entity && !db.GetOrCreateList(cls)->Add(entity))
    {
        // An entity the list refused still belongs to this function, so it is freed before null is
        // returned.
        delete entity;
        return nullptr;
    }
    return entity;
}

// The display's lines from the first, without trailing blanks; empty lines at the end left out.
inline std::vector<std::string> DisplayLines(KovLibrary::TDisplay& display)
{
    std::vector<std::string> lines;
    // Display lines count from 1, so line n ends up at index n - 1 of the result.
    for (std::uint16_t n = 1; n <= display.NrOfLines(); ++n)
    {
        std::string line = display.Line(n) ? display.Line(n) : "";
        // For an all-blank line the search gives npos, and adding 1 wraps to 0, which erases the
        // whole line. "ab  " gives 1 + 1 and keeps two characters.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}
