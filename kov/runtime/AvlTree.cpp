/*
 * Implements a binary search tree that rebalances itself without parent links: FindNode records
 * the path from the root on an explicit stack, and insertion and removal climb back along it,
 * relinking and testing each node. A rotation pushes further entries, so the nodes it moved are
 * tested again in the same climb. Iteration keeps its position on the same stack, and a base
 * marker separates it from a search made in between. A climb drains the whole stack, so the tree
 * must not be changed during an iteration.
 */
#include "kov/runtime/AvlTree.h"

#include <algorithm>

namespace KovLibrary
{

// The right child y takes this node's place, and y's left subtree, whose keys lie between the two,
// becomes this node's right one. The chain 1, 2, 3 leaning right, rotated at 1, gives 2 above 1
// and 3. No parent is updated here: the caller has to link the returned node. Without a right
// child the node itself comes back, which Rotate takes as no change.
GAvlNode* GAvlNode::RotateLeft()
{
    GAvlNode* y = m_right;
    if (!y)
        return this;
    m_right = y->m_left;
    y->m_left = this;
    return y;
}

GAvlNode* GAvlNode::RotateRight()
{
    GAvlNode* y = m_left;
    if (!y)
        return this;
    m_left = y->m_right;
    y->m_right = this;
    return y;
}

// Lifts the inner grandchild z above both nodes and hands its two subtrees to them, keeping the
// key order. With 1 above 3 above 2, z is 2, and it ends up above 1 and 3. Each subtree of z is
// moved out before the link that held it is overwritten.
GAvlNode* GAvlNode::DoubleRotateLeft()
{
    if (!m_right || !m_right->m_left)
        return this;
    GAvlNode* z = m_right->m_left;
    m_right->m_left = z->m_right;
    z->m_right = m_right;
    m_right = z->m_left;
    z->m_left = this;
    return z;
}

GAvlNode* GAvlNode::DoubleRotateRight()
{
    if (!m_left || !m_left->m_right)
        return this;
    GAvlNode* z = m_left->m_right;
    m_left->m_right = z->m_left;
    z->m_left = m_left;
    m_left = z->m_right;
    z->m_right = this;
    return z;
}

void GAvlStack::Push(GAvlNode* node, std::int32_t direction)
{
    // The first entry on an empty stack opens the lowest frame even without a marker: two path
    // entries, a marker and one more entry make two frames.
    if (direction == GAvlStackNode::base || !m_top)
        ++m_frames;
    m_top = new GAvlStackNode(direction, node, m_top);
    ++m_entries;
}

GAvlNode* GAvlStack::Pop(std::int32_t& direction)
{
    GAvlStackNode* top = m_top;
    if (!top)
    {
        direction = GAvlStackNode::empty;
        return nullptr;
    }
    m_top = top->next;
    --m_entries;
    direction = top->direction;
    // The bottom entry closes the lowest frame unless a marker did so already.
    if (direction == GAvlStackNode::base || (!m_top && m_frames > 0))
        --m_frames;
    if (direction == GAvlStackNode::base && !m_top)
        m_frames = 0;
    GAvlNode* node = top->node;
    delete top;
    return node;
}

void GAvlStack::Clear()
{
    std::int32_t direction = 0;
    while (m_top)
    {
        // Stopping at the marker leaves the entries of an iteration below it untouched.
        Pop(direction);
        if (direction == GAvlStackNode::base)
            return;
    }
}

void GAvlStack::ClearAll()
{
    std::int32_t direction = 0;
    while (m_top)
        Pop(direction);
}

GAvlTree::~GAvlTree()
{
    Clear();
}

bool GAvlTree::FindNode(std::uint32_t key)
{
    if (!m_root)
        return false;
    // The marker keeps a running iteration's entries apart, so that Clear can later drop this path
    // alone.
    if (m_stack.NotEmpty())
        m_stack.SetStackBase();
    GAvlNode* node = m_root;
    while (node)
    {
        const int order = node->Compare(key);
        if (order > 0)
        {
            m_stack.Push(node, GAvlStackNode::wentRight);
            node = node->Right();
            continue;
        }
        // A match is pushed as well, so callers find it on top; its direction means nothing. After
        // a miss the top entry is the would-be parent, with the side for the new node.
        m_stack.Push(node, GAvlStackNode::wentLeft);
        if (order == 0)
            return true;
        node = node->Left();
    }
    return false;
}

GAvlNode* GAvlTree::GetNode(std::uint32_t key)
{
    if (!FindNode(key))
    {
        m_stack.Clear();
        return nullptr;
    }
    std::int32_t direction = 0;
    GAvlNode* node = m_stack.Pop(direction);
    m_stack.Clear();
    return node;
}

std::uint32_t GAvlTree::AddNode(GAvlNode* node)
{
    if (!node)
        return 0;
    // The links are cleared before the search, so a node refused as a duplicate has lost its
    // children too.
    node->SetLeft(nullptr);
    node->SetRight(nullptr);
    if (FindNode(node->Index()))
    {
        m_stack.Clear();
        return 0;
    }
    if (!m_root)
        m_root = node;
    else
    {
        std::int32_t direction = 0;
        GAvlNode* parent = m_stack.Pop(direction);
        if (direction == GAvlStackNode::wentRight)
            parent->SetRight(node);
        else
            parent->SetLeft(node);
        // The parent itself needs no test: it had at most one child before, so its new leaf can't
        // unbalance it. The climb starts with its own parent.
        ClimbStackAndBalance(parent);
    }
    return ++m_count;
}

GAvlNode* GAvlTree::RemoveNode(std::uint32_t key)
{
    if (!FindNode(key))
    {
        m_stack.Clear();
        return nullptr;
    }
    std::int32_t direction = 0;
    GAvlNode* victim = m_stack.Pop(direction);
    GAvlNode* left = victim->Left();
    GAvlNode* right = victim->Right();
    victim->SetLeft(nullptr);
    victim->SetRight(nullptr);
    // The subtree nearer the parent's key moves up and the other hangs at its outer end. If 20 is
    // the right child of 10 and has children 15 and 30, then 15 moves up under 10 and 30 becomes
    // the right child of 15. A null parent means the victim was the root, and its right subtree,
    // if there is one, takes over.
    GAvlNode* parent = m_stack.Pop(direction);
    GAvlNode* walk = nullptr;
    if (parent)
    {
        walk = parent;
        if (direction == GAvlStackNode::wentRight)
            parent->SetRight(left);
        else
            parent->SetLeft(right);
    }
    else if (right)
    {
        walk = right;
        direction = GAvlStackNode::wentLeft;
    }
    else if (left)
    {
        walk = left;
        direction = GAvlStackNode::wentRight;
    }
    else
    {
        m_root = nullptr;
        --m_count;
        return victim;
    }
    // The victim gives way to one subtree; the other hangs at the far end of it.
    GAvlNode* attached = direction == GAvlStackNode::wentRight ? right : left;
    for (;;)
    {
        // The nodes down to the attachment point join the path, since their outer chain grows and
        // the climb has to test them too.
        m_stack.Push(walk, direction);
        GAvlNode* next = direction == GAvlStackNode::wentRight ? walk->Right() : walk->Left();
        if (!next)
            break;
        walk = next;
    }
    if (direction == GAvlStackNode::wentRight)
        walk->SetRight(attached);
    else
        walk->SetLeft(attached);
    ClimbStackAndBalance(attached);
    --m_count;
    return victim;
}

bool GAvlTree::DeleteNode(std::uint32_t key)
{
    GAvlNode* node = RemoveNode(key);
    delete node;
    return node != nullptr;
}

void GAvlTree::Clear()
{
    // Each round walks from the root to a leaf, unlinks it and deletes it, so neither recursion
    // nor the stack is needed and no deleted node is reached again.
    while (m_root)
    {
        GAvlNode* parent = nullptr;
        GAvlNode* node = m_root;
        for (;;)
        {
            if (node->Right())
            {
                parent = node;
                node = node->Right();
            }
            else if (node->Left())
            {
                parent = node;
                node = node->Left();
            }
            else
                break;
        }
        if (!parent)
            m_root = nullptr;
        else if (parent->Right() == node)
            parent->SetRight(nullptr);
        else
            parent->SetLeft(nullptr);
        delete node;
    }
    m_count = 0;
    m_state = 0;
    m_current = nullptr;
}

// Counts the links of the outer left chain only, not the height: a left child that has just a
// right child still gives 1. Balance relies on this cheap measure.
std::uint32_t GAvlTree::GetLeftDepth(const GAvlNode* node) const
{
    if (!node)
        node = m_root;
    std::uint32_t depth = 0;
    for (; node && node->Left(); node = node->Left())
        ++depth;
    return depth;
}

std::uint32_t GAvlTree::GetRightDepth(const GAvlNode* node) const
{
    if (!node)
        node = m_root;
    std::uint32_t depth = 0;
    for (; node && node->Right(); node = node->Right())
        ++depth;
    return depth;
}

namespace
{
std::uint32_t Height(const GAvlNode* node)
{
    const std::uint32_t left = node->Left() ? 1 + Height(node->Left()) : 0;
    const std::uint32_t right = node->Right() ? 1 + Height(node->Right()) : 0;
    return std::max(left, right);
}
} // namespace

std::uint32_t GAvlTree::GetMaxDepth(const GAvlNode* node) const
{
    if (!node)
        node = m_root;
    // Recursion as deep as the tree is high, which the rebalancing keeps logarithmic.
    return node ? Height(node) : 0;
}

bool GAvlTree::InitTraversal(GAvlNode* node)
{
    // The marker makes NextNode stop at the end of its own frame. The ancestors of a given start
    // node are not pushed, so the walk stays in its subtree.
    if (m_stack.NotEmpty())
        m_stack.SetStackBase();
    m_current = node ? node : m_root;
    m_state = 1;
    return true;
}

GAvlNode* GAvlTree::NextNode()
{
    if (!m_current)
        return nullptr;
    // States: 1 goes down left, 2 delivers the node, 3 goes right, 4 climbs. With 2 above 1 and 3,
    // the walk pushes 2, delivers 1, pops 2 as wentLeft and delivers it, then pushes it as
    // wentRight and delivers 3. Popping 2 as wentRight climbs on, as that node was already
    // delivered.
    for (;;)
    {
        switch (m_state)
        {
        case 1:
            if (m_current->Left())
            {
                m_stack.Push(m_current, GAvlStackNode::wentLeft);
                m_current = m_current->Left();
            }
            else
                m_state = 2;
            break;
        case 2:
            m_state = 3;
            return m_current;
        case 3:
            if (m_current->Right())
            {
                m_stack.Push(m_current, GAvlStackNode::wentRight);
                m_current = m_current->Right();
                m_state = 1;
            }
            else
                m_state = 4;
            break;
        default:
        {
            std::int32_t direction = 0;
            GAvlNode* node = m_stack.Pop(direction);
            if (direction < 0)
            {
                // A null m_current makes further calls return at once instead of popping entries
                // below this frame.
                m_current = nullptr;
                m_state = 0;
                return nullptr;
            }
            m_current = node;
            m_state = direction == GAvlStackNode::wentLeft ? 2 : 4;
            break;
        }
        }
    }
}

// Carries p, the top of the finished subtree, upwards: each popped node takes p as its child on
// the recorded side, is tested, and its result becomes the next p. The starting node is not tested
// itself. m_root may be out of date until the last line, so nothing on the way may rely on it.
void GAvlTree::ClimbStackAndBalance(GAvlNode* node)
{
    GAvlNode* p = node;
    while (m_stack.GetNumStacks() > 0)
    {
        std::int32_t direction = 0;
        for (;;)
        {
            GAvlNode* r = m_stack.Pop(direction);
            if (direction < 0)
                break;
            if (direction == GAvlStackNode::wentRight || direction == GAvlStackNode::relinkRight)
                r->SetRight(p);
            else
                r->SetLeft(p);
            // A relink entry is only linked, because the other side of that node still waits in
            // the frame below; the node comes up there again and is tested then.
            if (direction == GAvlStackNode::wentLeft || direction == GAvlStackNode::wentRight)
                p = Balance(r);
        }
        // The entry under a marker is the starting p of the next frame. It may be null, and its
        // direction is not used.
        if (direction == GAvlStackNode::base && m_stack.GetNumStacks() > 0)
            p = m_stack.Pop(direction);
    }
    m_root = p;
}

// Chains that differ by two or more call for a single rotation, equal ones for none. In between,
// the height reveals a bend: 1 above 3 above 2 has b = 1, c = 0 and h = 2, so 1 + 0 < 2 leads to a
// double rotation. With b = 2, c = 1 and h = 3 the node stays.
GAvlNode* GAvlTree::Balance(GAvlNode* node)
{
    const std::uint32_t b = GetRightDepth(node);
    const std::uint32_t c = GetLeftDepth(node);
    if (b >= c + 2)
        return Rotate(node, rotateLeft);
    if (c >= b + 2)
        return Rotate(node, rotateRight);
    if (b == c)
        return node;
    // Only now the height is needed, the one costly measure of the test.
    const std::uint32_t h = GetMaxDepth(node);
    if (b + c >= h)
        return node;
    return Rotate(node, b > c ? doubleRotateLeft : doubleRotateRight);
}

GAvlNode* GAvlTree::Rotate(GAvlNode* node, T_Rotation kind)
{
    GAvlNode* top = node;
    switch (kind)
    {
    case rotateLeft:
        top = node->RotateLeft();
        break;
    case rotateRight:
        top = node->RotateRight();
        break;
    case doubleRotateLeft:
        top = node->DoubleRotateLeft();
        break;
    case doubleRotateRight:
        top = node->DoubleRotateRight();
        break;
    }
    // No rotation took place, so nothing is pushed and the climb goes on with the node as it is.
    if (top == node)
        return node;
    // The result is not the new top but the lowest point of the re-examination, and it may be
    // null; the top waits on the stack.
    return kind == rotateLeft || kind == doubleRotateLeft ? SetupStackLeft(top, node)
                                                          : SetupStackRight(top, node);
}

// Queues two frames after a left rotation, the upper one worked off first. It tests up to two
// nodes on the right chain below top and relinks them; the lower one then tests the old node and
// at last top, from where the climb reaches the ancestors. For 2 above 1 and 3 the order is 3, 1,
// 2.
GAvlNode* GAvlTree::SetupStackLeft(GAvlNode* top, GAvlNode* node)
{
    m_stack.Push(top, GAvlStackNode::wentLeft);
    if (node->Left())
    {
        m_stack.Push(node, GAvlStackNode::wentLeft);
        m_stack.Push(node->Left(), GAvlStackNode::wentLeft);
    }
    else
    {
        // Here the right child may be null. That is harmless, as it is popped only as a starting
        // p.
        m_stack.Push(node, GAvlStackNode::wentRight);
        m_stack.Push(node->Right(), GAvlStackNode::wentRight);
    }
    m_stack.SetStackBase();
    m_stack.Push(top, GAvlStackNode::relinkRight);
    GAvlNode* last = top->Right();
    if (!last)
        return nullptr;
    // At most two nodes of the chain are queued; whatever hangs below them is returned as the p to
    // start from, so no link is lost.
    m_stack.Push(last, GAvlStackNode::wentRight);
    if (last->Right())
    {
        last = last->Right();
        m_stack.Push(last, GAvlStackNode::wentRight);
    }
    return last->Right();
}

// The mirror image for right rotations: the left chain below top comes first, then the old node,
// now on the right, then top.
GAvlNode* GAvlTree::SetupStackRight(GAvlNode* top, GAvlNode* node)
{
    m_stack.Push(top, GAvlStackNode::wentRight);
    if (node->Right())
    {
        m_stack.Push(node, GAvlStackNode::wentRight);
        m_stack.Push(node->Right(), GAvlStackNode::wentRight);
    }
    else
    {
        m_stack.Push(node, GAvlStackNode::wentLeft);
        m_stack.Push(node->Left(), GAvlStackNode::wentLeft);
    }
    m_stack.SetStackBase();
    m_stack.Push(top, GAvlStackNode::relinkLeft);
    GAvlNode* last = top->Left();
    if (!last)
        return nullptr;
    m_stack.Push(last, GAvlStackNode::wentLeft);
    if (last->Left())
    {
        last = last->Left();
        m_stack.Push(last, GAvlStackNode::wentLeft);
    }
    return last->Left();
}

} // namespace KovLibrary
