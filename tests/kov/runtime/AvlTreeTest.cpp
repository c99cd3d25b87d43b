/*
 * Checks an AVL tree keyed by unsigned 32-bit integers, first through hand-linked nodes and the
 * frame stack, then through the tree itself, and finally through random operations compared with
 * std::map. InOrder reads keys through the tree's own iterator while CheckOrdered follows the
 * child links directly, so a broken iterator and a broken shape show up separately. Ownership
 * matters throughout: an accepted node belongs to the tree, which deletes it in DeleteNode, Clear
 * or its destructor, while a refused or removed node is the caller's to dispose of.
 */
#include "kov/runtime/AvlTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

using namespace KovLibrary;

namespace
{
// A node that counts its deletions.
class TKeyNode : public GAvlNode
{
public:
    TKeyNode(std::uint32_t key, int* deleted = nullptr) : m_deleted(deleted) { SetIndex(key); }
    ~TKeyNode() override
    {
        if (m_deleted)
            ++*m_deleted;
    }

private:
    // Null means the deletion goes uncounted. Otherwise the counter must outlive the node, because
    // the destructor writes through this pointer.
    int* m_deleted;
};

// With a null start the whole tree is walked, otherwise only the subtree under the given node. The
// position is kept in the tree, so this must not be called in the middle of another traversal of
// the same tree.
std::vector<std::uint32_t> InOrder(GAvlTree& tree, GAvlNode* from = nullptr)
{
    std::vector<std::uint32_t> keys;
    tree.InitTraversal(from);
    while (GAvlNode* node = tree.NextNode())
        keys.push_back(node->Index());
    return keys;
}

// Every key of the subtree lies in [low, high); returns the node count.
std::uint32_t CheckOrdered(const GAvlNode* node, std::uint64_t low, std::uint64_t high)
{
    if (!node)
        return 0;
    // ASSERT macros work only in functions returning void, so a misplaced key is reported here and
    // the walk goes on.
    EXPECT_GE(node->Index(), low) << "key " << node->Index();
    EXPECT_LT(node->Index(), high);
    // Each step narrows the interval: under a root 5 with bounds [0, 2^32), the left side gets [0,
    // 5) and the right side [6, 2^32), which also rules out equal keys. The sum is done in 64 bits
    // because 0xFFFFFFFF + 1 would wrap to 0 in 32.
    return 1 + CheckOrdered(node->Left(), low, node->Index()) +
           CheckOrdered(node->Right(), std::uint64_t{node->Index()} + 1, high);
}

std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last)
{
    std::vector<std::uint32_t> keys;
    // Both ends are included. The last key must stay below 0xFFFFFFFF, or k would wrap to 0 and
    // the loop would not end.
    for (std::uint32_t k = first; k <= last; ++k)
        keys.push_back(k);
    return keys;
}
} // namespace

TEST(AvlNode, CompareIsTheSignOfKeyMinusNodeKey)
{
    TKeyNode node(10);
    TKeyNode high(0xFFFFFFF0u);
    EXPECT_EQ(node.Compare(9u), -1);
    EXPECT_EQ(node.Compare(10u), 0);
    EXPECT_EQ(node.Compare(11u), 1);
    // Unsigned: a key past 2^31 is greater, not negative.
    EXPECT_EQ(node.Compare(0xFFFFFFF0u), 1);
    // The overload taking a node uses the argument's key as the left side of the subtraction, so
    // swapping the two nodes flips the sign.
    EXPECT_EQ(node.Compare(&high), 1);
    EXPECT_EQ(high.Compare(&node), -1);
}

TEST(AvlNode, RotationsReturnTheNewSubtreeRoot)
{
    // 1 -> 2 -> 3 along right links; a left rotation puts 2 on top.
    TKeyNode a(1), b(2), c(3);
    a.SetRight(&b);
    b.SetRight(&c);
    EXPECT_EQ(a.RotateLeft(), &b);
    EXPECT_EQ(b.Left(), &a);
    EXPECT_EQ(b.Right(), &c);
    // Node 2 had no left child to hand over, so the right link of 1 ends up empty instead of still
    // pointing at 2, which would form a cycle.
    EXPECT_EQ(a.Right(), nullptr);

    // 1 with right child 3 whose left child is 2: a double left rotation puts 2 on top.
    TKeyNode x(1), z(2), y(3);
    x.SetRight(&y);
    y.SetLeft(&z);
    // The inner grandchild 2 lies between 1 and 3, so a single rotation would only move the bend
    // to the other side. It has no children of its own, hence the two empty links checked below.
    EXPECT_EQ(x.DoubleRotateLeft(), &z);
    EXPECT_EQ(z.Left(), &x);
    EXPECT_EQ(z.Right(), &y);
    EXPECT_EQ(x.Right(), nullptr);
    EXPECT_EQ(y.Left(), nullptr);

    // Without the inner grandchild nothing changes.
    TKeyNode lone(5), child(4);
    lone.SetLeft(&child);
    // Node 4 has no right child, so the double right rotation has nothing to lift; the double left
    // rotation fails earlier, as 5 has no right child at all.
    EXPECT_EQ(lone.DoubleRotateRight(), &lone);
    EXPECT_EQ(lone.Left(), &child);
    EXPECT_EQ(lone.DoubleRotateLeft(), &lone);
}

TEST(AvlStack, FramesAndClear)
{
    TKeyNode a(1), b(2), c(3);
    GAvlStack stack;
    // Starting from 7 shows that Pop writes the direction even when it finds nothing: -1 stands
    // for an empty stack, -2 for a frame marker.
    std::int32_t direction = 7;
    EXPECT_EQ(stack.Pop(direction), nullptr);
    EXPECT_EQ(direction, -1);

    stack.Push(&a, 0);
    stack.Push(&b, 1);
    EXPECT_EQ(stack.GetNumStacks(), 1u);
    stack.SetStackBase();
    stack.Push(&c, 1);
    // The marker counts as an entry: a, b, marker and c make four.
    EXPECT_EQ(stack.GetNumNodes(), 4u);
    EXPECT_EQ(stack.GetNumStacks(), 2u);

    // Clear takes the upper frame with its marker and leaves the lower one.
    stack.Clear();
    EXPECT_EQ(stack.GetNumNodes(), 2u);
    EXPECT_EQ(stack.GetNumStacks(), 1u);
    EXPECT_EQ(stack.Pop(direction), &b);
    EXPECT_EQ(direction, 1);

    stack.SetStackBase();
    // Popping the marker also closes its frame, so the next Pop reaches the node pushed before it.
    EXPECT_EQ(stack.Pop(direction), nullptr);
    EXPECT_EQ(direction, -2);
    EXPECT_EQ(stack.GetNumStacks(), 1u);
    EXPECT_EQ(stack.Pop(direction), &a);
    EXPECT_EQ(stack.GetNumStacks(), 0u);
    EXPECT_FALSE(stack.NotEmpty());

    stack.Push(&a, 0);
    stack.SetStackBase();
    // Unlike Clear, this goes through the markers and empties the lower frames too.
    stack.ClearAll();
    EXPECT_EQ(stack.GetNumNodes(), 0u);
    EXPECT_EQ(stack.GetNumStacks(), 0u);
}

TEST(AvlTree, InsertionOrdersIterateAscending)
{
    struct T_Case
    {
        const char* name;
        std::vector<std::uint32_t> keys;
    };
    const std::vector<T_Case> cases = {
        {"ascending 1..7", Range(1, 7)},
        {"descending", {7, 6, 5, 4, 3, 2, 1}},
        {"zigzag", {1, 7, 2, 6, 3, 5, 4}},
        {"ascending 1..200", Range(1, 200)},
        {"extreme keys", {0xFFFFFFFFu, 0, 0x80000000u, 1, 0x7FFFFFFFu}},
    };
    for (const T_Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GAvlTree tree;
        // AddNode returns the node count after the insertion, and 0 for a refusal, so the keys
        // within one case must be distinct.
        for (std::uint32_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(tree.AddNode(new TKeyNode(c.keys[i])), i + 1);
        std::vector<std::uint32_t> sorted = c.keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(InOrder(tree), sorted);
        EXPECT_EQ(tree.GetNumNodes(), c.keys.size());
        // The upper bound is exclusive, so it has to be 2^32 for the key 0xFFFFFFFF to pass.
        EXPECT_EQ(CheckOrdered(tree.Root(), 0, std::uint64_t{1} << 32), c.keys.size());
    }
}

TEST(AvlTree, AscendingInsertsAreRebalanced)
{
    // Without rotations 1..1000 in order would be a chain 999 links high.
    GAvlTree tree;
    for (std::uint32_t k = 1; k <= 1000; ++k)
        tree.AddNode(new TKeyNode(k));
    // A strictly balanced AVL tree of 1000 nodes has at most 14 levels. The limit of 40 is looser,
    // so this catches missing rebalancing rather than a slight imbalance.
    EXPECT_LT(tree.GetMaxDepth(), 40u);
    EXPECT_EQ(InOrder(tree), Range(1, 1000));
}

TEST(AvlTree, DuplicateKeyIsRefusedAndNothingChanges)
{
    GAvlTree tree;
    for (std::uint32_t k : {5u, 3u, 8u})
        tree.AddNode(new TKeyNode(k));
    // The twin lives on the stack, so the test also relies on a refused node not being taken over:
    // the tree's destructor would otherwise delete it.
    TKeyNode twin(3);
    EXPECT_EQ(tree.AddNode(&twin), 0u);
    EXPECT_EQ(tree.GetNumNodes(), 3u);
    EXPECT_NE(tree.GetNode(3), &twin);
    EXPECT_EQ(InOrder(tree), (std::vector<std::uint32_t>{3, 5, 8}));
}

TEST(AvlTree, RemoveAndDelete)
{
    int deleted = 0;
    GAvlTree tree;
    for (std::uint32_t k : {2u, 1u, 3u})
        tree.AddNode(new TKeyNode(k, &deleted));
    GAvlNode* root = tree.Root();
    ASSERT_NE(root, nullptr);
    // The key is read from the actual root, so the test doesn't depend on which of the three nodes
    // ends up on top.
    const std::uint32_t rootKey = root->Index();

    // The root of three nodes goes; the other two stay in order.
    GAvlNode* removed = tree.RemoveNode(rootKey);
    EXPECT_EQ(removed, root);
    EXPECT_EQ(removed->Left(), nullptr);
    EXPECT_EQ(removed->Right(), nullptr);
    EXPECT_EQ(tree.GetNumNodes(), 2u);
    std::vector<std::uint32_t> rest;
    for (std::uint32_t k : {1u, 2u, 3u})
        if (k != rootKey)
            rest.push_back(k);
    EXPECT_EQ(InOrder(tree), rest);
    // RemoveNode only detaches: the same object comes back with its links cleared and undeleted,
    // and the caller deletes it.
    EXPECT_EQ(deleted, 0);
    delete removed;

    // A missing key changes nothing.
    EXPECT_EQ(tree.RemoveNode(42), nullptr);
    EXPECT_EQ(tree.GetNode(42), nullptr);
    EXPECT_FALSE(tree.DeleteNode(42));
    EXPECT_EQ(tree.GetNumNodes(), 2u);

    EXPECT_TRUE(tree.DeleteNode(rest[0]));
    EXPECT_TRUE(tree.DeleteNode(rest[1]));
    // One deletion was made by hand above and two by DeleteNode.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(tree.Root(), nullptr);
    EXPECT_EQ(tree.GetNumNodes(), 0u);
    EXPECT_EQ(tree.GetNode(rest[0]), nullptr);
    EXPECT_TRUE(InOrder(tree).empty());
}

TEST(AvlTree, ClearAndDestructionDeleteEveryNodeOnce)
{
    int deleted = 0;
    {
        GAvlTree tree;
        // 7919 shares no factor with 1000, so the 300 keys are distinct (0, 919, 838, ...) and no
        // node is refused, which would leave it without an owner.
        for (std::uint32_t k = 0; k < 300; ++k)
            tree.AddNode(new TKeyNode(k * 7919 % 1000, &deleted));
        const std::uint32_t n = tree.GetNumNodes();
        tree.Clear();
        EXPECT_EQ(deleted, static_cast<int>(n));
        EXPECT_EQ(tree.GetNumNodes(), 0u);
        EXPECT_EQ(tree.Root(), nullptr);
        tree.AddNode(new TKeyNode(1, &deleted));
        tree.AddNode(new TKeyNode(2, &deleted));
        // Resetting the counter before the scope ends leaves only the destructor's two deletions
        // to be counted.
        deleted = 0;
    }
    EXPECT_EQ(deleted, 2);
}

TEST(AvlTree, Depths)
{
    GAvlTree tree;
    TKeyNode* single = new TKeyNode(10);
    tree.AddNode(single);
    // Depth counts links rather than nodes, so a lone node measures 0.
    EXPECT_EQ(tree.GetMaxDepth(single), 0u);
    EXPECT_EQ(tree.GetMaxDepth(), 0u);
    EXPECT_EQ(tree.GetLeftDepth(), 0u);
    for (std::uint32_t k : {5u, 15u, 3u})
        tree.AddNode(new TKeyNode(k));
    // 10 over 5 and 15, 3 under 5: two left links, one right link, height 2.
    ASSERT_EQ(tree.Root(), single);
    EXPECT_EQ(tree.GetLeftDepth(), 2u);
    EXPECT_EQ(tree.GetRightDepth(), 1u);
    EXPECT_EQ(tree.GetMaxDepth(), 2u);
    EXPECT_EQ(tree.GetMaxDepth(tree.GetNode(5)), 1u);
}

TEST(AvlTree, SearchesDuringAnIterationKeepItsPlace)
{
    GAvlTree tree;
    // Only even keys go in, so the key after any visited one is sure to be missing, 101 after the
    // last included.
    for (std::uint32_t k = 1; k <= 50; ++k)
        tree.AddNode(new TKeyNode(k * 2));
    std::vector<std::uint32_t> seen;
    tree.InitTraversal();
    while (GAvlNode* node = tree.NextNode())
    {
        seen.push_back(node->Index());
        // A hit and a miss, each opening and closing its own frame.
        EXPECT_NE(tree.GetNode(node->Index()), nullptr);
        EXPECT_EQ(tree.GetNode(node->Index() + 1), nullptr);
        EXPECT_NE(tree.GetNode(2), nullptr);
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t k = 1; k <= 50; ++k)
        expected.push_back(k * 2);
    EXPECT_EQ(seen, expected);
}

TEST(AvlTree, IterationOverASubtree)
{
    GAvlTree tree;
    for (std::uint32_t k = 1; k <= 31; ++k)
        tree.AddNode(new TKeyNode(k));
    GAvlNode* left = tree.Root()->Left();
    ASSERT_NE(left, nullptr);
    // How many keys lie under the left child depends on the balancing, so the count is compared
    // with a walk over the links instead of a fixed number.
    std::vector<std::uint32_t> keys = InOrder(tree, left);
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_LT(keys.back(), tree.Root()->Index());
    EXPECT_EQ(keys.size(), CheckOrdered(left, 0, tree.Root()->Index()));
}

namespace
{
// Random inserts, finds and removes, each checked against std::map; the whole order and
// the search-tree property are checked every so often.
void AgreesWithMap(std::uint32_t operations, std::uint32_t keyRange, std::uint32_t seed)
{
    std::mt19937 random(seed);
    GAvlTree tree;
    std::map<std::uint32_t, TKeyNode*> model;
    std::uint32_t maxDepth = 0;
    for (std::uint32_t i = 0; i < operations; ++i)
    {
        const std::uint32_t key = random() % keyRange;
        // Values 0 to 3 insert, 4 and 5 find, 6 and 7 remove: half, a quarter and a quarter of the
        // operations.
        const std::uint32_t action = random() % 8;
        if (action < 4)
        {
            auto* node = new TKeyNode(key);
            const std::uint32_t result = tree.AddNode(node);
            // The model is asked before it is changed, so it still tells whether the key was there
            // when AddNode ran.
            if (model.count(key))
            {
                ASSERT_EQ(result, 0u) << "op " << i;
                delete node;
            }
            else
            {
                model[key] = node;
                ASSERT_EQ(result, model.size()) << "op " << i;
            }
        }
        else if (action < 6)
        {
            auto found = model.find(key);
            ASSERT_EQ(tree.GetNode(key), found == model.end() ? nullptr : found->second) << "op " << i;
        }
        else
        {
            GAvlNode* removed = tree.RemoveNode(key);
            auto found = model.find(key);
            ASSERT_EQ(removed, found == model.end() ? nullptr : found->second) << "op " << i;
            if (removed)
            {
                // The assertion above ties a non-null result to a found entry, so the iterator is
                // valid here.
                model.erase(found);
                delete removed;
            }
        }
        ASSERT_EQ(tree.GetNumNodes(), model.size());
        // These checks visit the whole tree, so they run every 4096 operations and after the last
        // one: six times in 20000.
        if (i % 4096 == 0 || i + 1 == operations)
        {
            std::vector<std::uint32_t> keys;
            for (const auto& [k, node] : model)
                keys.push_back(k);
            ASSERT_EQ(InOrder(tree), keys) << "op " << i;
            ASSERT_EQ(CheckOrdered(tree.Root(), 0, std::uint64_t{1} << 32), model.size());
            // Depth is sampled only at these checks, so a higher tree in between goes unseen.
            maxDepth = std::max(maxDepth, tree.GetMaxDepth());
        }
    }
    testing::Test::RecordProperty("nodes", static_cast<int>(tree.GetNumNodes()));
    testing::Test::RecordProperty("depth", static_cast<int>(tree.GetMaxDepth()));
    testing::Test::RecordProperty("maxDepth", static_cast<int>(maxDepth));
    std::printf("%u operations: %u nodes, depth %u (highest seen %u)\n", operations, tree.GetNumNodes(),
                tree.GetMaxDepth(), maxDepth);
}
} // namespace

// The balance test measures the height of every node on a changed path, which costs the
// size of its subtree: a change costs about as much as the tree is large, so the suite runs
// fewer operations and the full count is a run by hand (--gtest_also_run_disabled_tests).
TEST(AvlTree, AgreesWithMapOverRandomOperations)
{
    AgreesWithMap(20000, 20000, 1);
}

TEST(AvlTree, DISABLED_AgreesWithMapOverHundredThousandOperations)
{
    AgreesWithMap(100000, 20000, 1);
}

// Keys are drawn at random from 0 to 63, which caps the tree at 64 nodes and keeps it changing
// near the root.
TEST(AvlTree, AgreesWithMapOverAscendingRuns)
{
    // Keys from a narrow range: many duplicates and removals of what was just added.
    AgreesWithMap(20000, 64, 7);
}
