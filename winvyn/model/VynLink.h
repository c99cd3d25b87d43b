#pragma once

#include <cstdint>

class TVynEntity;

// A pointer to an entity that the entity itself keeps track of: when the entity is destroyed
// every link to it is unhooked and told, so nothing is left pointing at a freed entity, and
// when it is renumbered every link is told so that it can re-file itself. A plain link just
// becomes null. GUI thread only, like the rest of the model.
class TVynLink
{
public:
    TVynLink() = default;
    explicit TVynLink(TVynEntity* target) { Set(target); }
    TVynLink(const TVynLink&) = delete;
    TVynLink& operator=(const TVynLink&) = delete;
    virtual ~TVynLink() { Set(nullptr); }

    TVynEntity* Target() const { return m_target; }
    void Set(TVynEntity* target);

protected:
    // The target is being destroyed; the link is already unhooked and null. The holder may
    // delete the link here.
    virtual void TargetGone() {}
    // The target's number changed from oldNumber.
    virtual void TargetRenumbered(std::uint32_t oldNumber) { (void)oldNumber; }

private:
    friend class TVynEntity;

    TVynEntity* m_target{nullptr};
    TVynLink* m_prev{nullptr};
    TVynLink* m_next{nullptr};
};
