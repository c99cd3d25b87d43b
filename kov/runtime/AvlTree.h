#pragma once

#include "kov/runtime/BaseClass.h"

#include <cstdint>

namespace KovLibrary
{

// A node of a GAvlTree. Its key is its root index (unique within one tree); classes of
// nodes derive from it and are deleted through the virtual destructor.
class GAvlNode : public virtual TBaseClass
{
public:
    static constexpr const char* className = "GAvlNode";

    GAvlNode() : TBaseClass(className) {}
    ~GAvlNode() override = default;
    GAvlNode(const GAvlNode&) = delete;
    GAvlNode& operator=(const GAvlNode&) = delete;

    // -1 when the other node's key is smaller than this one's, 0 when equal, 1 otherwise.
    virtual int Compare(const GAvlNode* other) const { return Compare(other->Index()); }
    // -1 when this node's key is greater than the key, 0 when equal, 1 otherwise.
    int Compare(std::uint32_t key) const { return Index() > key ? -1 : Index() == key ? 0 : 1; }

    GAvlNode* Left() const { return m_left; }
    GAvlNode* Right() const { return m_right; }
    void SetLeft(GAvlNode* node) { m_left = node; }
    void SetRight(GAvlNode* node) { m_right = node; }

    // Each returns the new root of the node's subtree; a double rotation whose inner
    // grandchild is missing changes nothing and returns the node.
    GAvlNode* RotateLeft();
    GAvlNode* RotateRight();
    GAvlNode* DoubleRotateLeft();
    GAvlNode* DoubleRotateRight();

private:
    GAvlNode* m_left{nullptr};
    GAvlNode* m_right{nullptr};
};

// One entry of a GAvlStack.
class GAvlStackNode : public virtual TBaseClass
{
public:
    static constexpr const char* className = "GAvlStackNode";

    // Directions of an entry.
    static constexpr std::int32_t wentLeft = 0;
    static constexpr std::int32_t wentRight = 1;
    static constexpr std::int32_t relinkLeft = 2;
    static constexpr std::int32_t relinkRight = 3;
    static constexpr std::int32_t empty = -1;
    static constexpr std::int32_t base = -2;

    GAvlStackNode(std::int32_t direction, GAvlNode* node, GAvlStackNode* next)
        : TBaseClass(className), direction(direction), node(node), next(next)
    {
    }

    std::int32_t direction;
    GAvlNode* node;
    GAvlStackNode* next;
};

// The path of a tree operation. A base marker opens a frame, so that a search can run
// while an iteration keeps its own entries below it.
class GAvlStack : public virtual TBaseClass
{
public:
    static constexpr const char* className = "GAvlStack";

    GAvlStack() : TBaseClass(className) {}
    ~GAvlStack() override { ClearAll(); }
    GAvlStack(const GAvlStack&) = delete;
    GAvlStack& operator=(const GAvlStack&) = delete;

    void Push(GAvlNode* node, std::int32_t direction);
    // The node of the top entry and its direction; an empty stack gives -1 and null, a base
    // marker -2 and null.
    GAvlNode* Pop(std::int32_t& direction);
    bool NotEmpty() const { return m_top != nullptr; }
    void SetStackBase() { Push(nullptr, GAvlStackNode::base); }
    // Entries, base markers included.
    std::uint32_t GetNumNodes() const { return m_entries; }
    // Frames: one above each base marker, and the entries below the lowest marker.
    std::uint32_t GetNumStacks() const { return m_frames; }
    // Pops up to and including the next base marker, or until empty.
    void Clear();
    void ClearAll();

private:
    std::uint32_t m_entries{0};
    std::uint32_t m_frames{0};
    GAvlStackNode* m_top{nullptr};
};

// A search tree of nodes keyed by their index, kept balanced by comparing the outer
// chains of a node with its height. It owns its nodes. No lock: one thread at a time; an
// iteration may be interleaved with searches but not with changes.
class GAvlTree : public virtual TBaseClass
{
public:
    static constexpr const char* className = "GAvlTree";

    GAvlTree() : TBaseClass(className) {}
    // Deletes every node.
    ~GAvlTree() override;
    GAvlTree(const GAvlTree&) = delete;
    GAvlTree& operator=(const GAvlTree&) = delete;

    std::uint32_t GetNumNodes() const { return m_count; }
    // Leaves the search path on the stack; true when the key is present.
    bool FindNode(std::uint32_t key);
    // The node with the key, or null; the tree keeps it.
    GAvlNode* GetNode(std::uint32_t key);
    // Takes the node over; the new count, or 0 (node not taken) when its key is present.
    std::uint32_t AddNode(GAvlNode* node);
    // Hands the node back to the caller, or null when absent.
    GAvlNode* RemoveNode(std::uint32_t key);
    // False when absent.
    bool DeleteNode(std::uint32_t key);
    void Clear();

    // From the node, or the root when null; 0 for an empty tree.
    std::uint32_t GetLeftDepth(const GAvlNode* node = nullptr) const;
    std::uint32_t GetRightDepth(const GAvlNode* node = nullptr) const;
    // Height in links (a leaf has 0) of the node's subtree, or the root's when null.
    std::uint32_t GetMaxDepth(const GAvlNode* node = nullptr) const;

    // Ascending iteration over the node's subtree (the whole tree when null).
    bool InitTraversal(GAvlNode* node = nullptr);
    // The next node in ascending order; null at the end.
    GAvlNode* NextNode();

    void ClimbStackAndBalance(GAvlNode* node);
    // Kinds of rotation for Rotate.
    enum T_Rotation
    {
        rotateLeft,
        rotateRight,
        doubleRotateLeft,
        doubleRotateRight
    };
    // Rotates and prepares the re-examination of the moved nodes; the node the climb goes
    // on with.
    GAvlNode* Rotate(GAvlNode* node, T_Rotation kind);
    GAvlNode* SetupStackLeft(GAvlNode* top, GAvlNode* node);
    GAvlNode* SetupStackRight(GAvlNode* top, GAvlNode* node);

    GAvlNode* Root() const { return m_root; }

private:
    // What the climb makes of an examined node: the node, or its subtree's new root.
    GAvlNode* Balance(GAvlNode* node);

    std::uint32_t m_count{0};
    std::uint8_t m_order{0};
    std::uint8_t m_state{0};
    GAvlNode* m_current{nullptr};
    GAvlStack m_stack;
    GAvlNode* m_root{nullptr};
};

} // namespace KovLibrary
