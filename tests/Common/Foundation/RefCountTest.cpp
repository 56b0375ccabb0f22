/*
 * Tests an object's shared reference count and the holder that manages references to it. Foo sets
 * a flag owned by the test from its destructor, so a case can ask whether the object is gone
 * without touching it. The first two cases drive the count by hand, from one thread and from two;
 * the RefHolder cases pass references in and check the counts that come back.
 */
#include "IRefCountImpl.h"
#include "RefHolder.h"
#include "UUID.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace tavrelo {
namespace {

// Virtual inheritance leaves Foo with one IRefCount base, so calls through either interface reach
// the same count.
class IFoo : public virtual IRefCount {
public:
    virtual int Value() = 0;
};
class IBar : public virtual IRefCount {
public:
    virtual int Other() = 0;
};

// Implements two interfaces over one counter; reports its destruction.
class Foo : public IFoo, public IBar, public IRefCountImpl {
public:
    explicit Foo(bool* destroyed) : m_destroyed(destroyed) {}
    ~Foo() override { *m_destroyed = true; }
    int Value() override { return 1; }
    int Other() override { return 2; }

private:
    bool* m_destroyed;
};

TEST(RefCount, CountsAndDestroysAtZero)
{
    bool destroyed = false;
    Foo* foo = new Foo(&destroyed);
    // A new object already counts 1, the creator's reference, so the first AddRef gives 2.
    EXPECT_EQ(foo->AddRef(), 2);
    EXPECT_EQ(foo->Release(), 1);
    EXPECT_FALSE(destroyed);
    // Both interfaces reach the one counter.
    IBar* bar = foo;
    EXPECT_EQ(bar->AddRef(), 2);
    EXPECT_EQ(static_cast<IFoo*>(foo)->Release(), 1);
    EXPECT_EQ(bar->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefCount, ConcurrentAddRefReleaseLoseNothing)
{
    bool destroyed = false;
    Foo* foo = new Foo(&destroyed);
    auto work = [foo] {
        // The creator's reference keeps the count at 1 or more throughout, so an early destruction
        // or a wrong final count means an update was lost.
        for (int i = 0; i < 1000; ++i) {
            foo->AddRef();
            foo->Release();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(foo->Release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefHolder, AttachAssignResetAndSelfAssign)
{
    bool destroyed = false;
    Foo* foo = new Foo(&destroyed);
    {
        RefHolder<IFoo> first;
        EXPECT_EQ(first.Reset(), 0);  // empty holder
        first.Attach(foo);            // takes over the factory's reference
        RefHolder<IFoo> second;
        second = foo;  // a reference of its own
        // AddRef is a probe: first and second hold one reference each, so it returns 3, and the
        // Release restores 2.
        EXPECT_EQ(foo->AddRef(), 3);
        foo->Release();

        second = foo;  // the object it holds already
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(foo->AddRef(), 3);
        foo->Release();

        RefHolder<IFoo> third(second);            // copy adds
        RefHolder<IFoo> moved(std::move(third));  // move does not
        EXPECT_FALSE(third);
        EXPECT_EQ(moved->Value(), 1);
        // Here first, second and moved hold the object, so the resets leave 2 and then 1; first
        // drops the last one at the scope end.
        EXPECT_EQ(moved.Reset(), 2);
        EXPECT_EQ(second.Reset(), 1);
    }
    EXPECT_TRUE(destroyed);
}

TEST(RefHolder, AttachOfTheHeldObjectKeepsOneReference)
{
    bool destroyed = false;
    Foo* foo = new Foo(&destroyed);
    RefHolder<IFoo> holder;
    holder.Attach(foo);
    foo->AddRef();       // a getter hands the caller another reference...
    holder.Attach(foo);  // ...which the holder takes over
    EXPECT_EQ(holder.Reset(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(RefHolder, MapReleasesOnEraseAndDestruction)
{
    bool d1 = false, d2 = false;
    {
        std::map<UUID, RefHolder<IBar>> table;
        Foo* a = new Foo(&d1);
        Foo* b = new Foo(&d2);
        table[UUID(1, 0, 0, 0)] = a;
        table[UUID(2, 0, 0, 0)] = b;
        // The table took references of its own, so this only gives back the creator's, from 2 to
        // 1.
        a->Release();
        b->Release();
        table.erase(UUID(1, 0, 0, 0));
        EXPECT_TRUE(d1);
        EXPECT_FALSE(d2);
    }
    EXPECT_TRUE(d2);
}

}  // namespace
}  // namespace tavrelo
