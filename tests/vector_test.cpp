// CVec and CTempVec: handles, storage rules, element operations, the free
// operators and the matrix-vector products, and the exits on size mismatch.
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/tessel.h>

namespace {

using namespace Ostrin::Algorithm::Math;

// A vector with its own storage holding the given values; the caller zaps it.
CVec make_vec(std::initializer_list<double> values) {
    CVec v(static_cast<unsigned int>(values.size()));
    unsigned int i = 0;
    for (double x : values) v[i++] = x;
    return v;
}

std::vector<double> values_of(const CVec& v) { return std::vector<double>(v.data, v.data + v.N()); }

// ---- Construction and storage ---------------------------------------------

// The sizing constructors allocate zeros; both index forms reach one element.
TEST(CVecTest, SizingConstructorGivesZeros) {
    CVec v(3);
    EXPECT_EQ(v.N(), 3u);
    EXPECT_EQ(v.GetErrorCode(), 0);
    ASSERT_NE(v.data, nullptr);
    EXPECT_EQ(values_of(v), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(&v(1), &v[0]);
    EXPECT_EQ(&v(3), &v[2]);

    CVec none;
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.N(), 0u);
    EXPECT_EQ(none.GetErrorCode(), 0);

    CVec empty(0u);
    EXPECT_EQ(empty.N(), 0u);
    EXPECT_EQ(empty.GetErrorCode(), 0);
    empty.zap();
    v.zap();
}

// The strided constructor copies every stride-th source element; stride 0
// repeats the first, and the copy does not alias the source.
TEST(CVecTest, StridedConstructorCopies) {
    double src[] = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        unsigned int n;
        int stride;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"stride 2", 3, 2, {1, 3, 5}},       {"stride 0", 3, 0, {1, 1, 1}},
        {"stride 1", 5, 1, {1, 2, 3, 4, 5}}, {"stride 4, two elements", 2, 4, {1, 5}},
        {"no elements", 0, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVec v(src, c.n, c.stride);
        EXPECT_EQ(v.GetErrorCode(), 0);
        EXPECT_EQ(v.N(), c.n);
        EXPECT_NE(v.data, src);
        EXPECT_EQ(values_of(v), c.expected);
        v.zap();
    }
    EXPECT_EQ(src[0], 1.0);
}

// A vector over a caller's buffer uses it in place, and copies of a CVec
// share storage: a write through one is seen through the other.
TEST(CVecTest, BufferAndCopiesShareStorage) {
    double* buffer = new double[3]{1, 2, 3};
    CVec v(buffer, 3);
    EXPECT_EQ(v.data, buffer);
    EXPECT_EQ(v.N(), 3u);
    v[1] = 20;
    EXPECT_EQ(buffer[1], 20.0);

    CVec copy(v);
    EXPECT_EQ(copy.data, buffer);
    copy[2] = 30;
    EXPECT_EQ(v[2], 30.0);
    v.zap();  // the buffer came from new[], so zap may release it
}

// zap releases the storage, returns the now null pointer and keeps the
// length; a second zap is harmless.
TEST(CVecTest, ZapKeepsLength) {
    CVec v(4);
    EXPECT_EQ(v.zap(), nullptr);
    EXPECT_EQ(v.data, nullptr);
    EXPECT_EQ(v.N(), 4u);
    EXPECT_EQ(v.zap(), nullptr);
    EXPECT_EQ(v.N(), 4u);
}

// ---- Assignment and init ---------------------------------------------------

// A target without storage takes the source's length and its own copy; a
// target with storage keeps its length and takes only that many elements.
TEST(CVecTest, AssignmentFollowsTheTargetsStorage) {
    CVec src = make_vec({1, 2, 3, 4});

    CVec zapped(2);
    zapped.zap();
    zapped = src;
    EXPECT_EQ(zapped.N(), 4u);
    ASSERT_NE(zapped.data, nullptr);
    EXPECT_NE(zapped.data, src.data);
    EXPECT_EQ(values_of(zapped), (std::vector<double>{1, 2, 3, 4}));
    zapped[0] = 100;
    EXPECT_EQ(src[0], 1.0);

    CVec fresh;
    fresh = src;
    EXPECT_EQ(values_of(fresh), (std::vector<double>{1, 2, 3, 4}));

    CVec shorter = make_vec({9, 9});
    double* const kept = shorter.data;
    shorter = src;
    EXPECT_EQ(shorter.N(), 2u);
    EXPECT_EQ(shorter.data, kept);
    EXPECT_EQ(values_of(shorter), (std::vector<double>{1, 2}));

    const CVec& alias = src;  // self-assignment through another name
    CVec& same = (src = alias);
    EXPECT_EQ(&same, &src);
    EXPECT_EQ(values_of(src), (std::vector<double>{1, 2, 3, 4}));

    src.zap();
    zapped.zap();
    fresh.zap();
    shorter.zap();
}

// init gives an empty vector storage (new zeros or an adopted buffer with
// its contents), and otherwise only clears.
TEST(CVecTest, InitAllocatesAdoptsOrClears) {
    CVec a;
    EXPECT_EQ(&a.init(5, nullptr), &a);
    EXPECT_EQ(a.N(), 5u);
    ASSERT_NE(a.data, nullptr);
    EXPECT_EQ(values_of(a), (std::vector<double>(5, 0.0)));

    double* buffer = new double[5]{1, 2, 3, 4, 5};
    CVec b;
    b.init(5, buffer);
    EXPECT_EQ(b.data, buffer);
    EXPECT_EQ(values_of(b), (std::vector<double>{1, 2, 3, 4, 5}));

    // n = 0 and n = length clear; a buffer given with the current length is
    // ignored.
    CVec c = make_vec({1, 2, 3});
    double* const own = c.data;
    c.init(0);
    EXPECT_EQ(values_of(c), (std::vector<double>{0, 0, 0}));
    c[1] = 7;
    double ignored[3] = {4, 5, 6};
    c.init(3, ignored);
    EXPECT_EQ(c.data, own);
    EXPECT_EQ(values_of(c), (std::vector<double>{0, 0, 0}));

    // A zapped vector keeps its length; clearing it leaves it as it is.
    CVec d(3);
    d.zap();
    d.init(0);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.N(), 3u);
    d.init(3);
    EXPECT_EQ(d.data, nullptr);

    // A zapped vector may take a new length.
    d.init(2);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(values_of(d), (std::vector<double>{0, 0}));

    a.zap();
    b.zap();
    c.zap();
    d.zap();
}

// ---- Element operations ----------------------------------------------------

// operator-- shortens the vector without touching the elements.
TEST(CVecTest, DecrementShortens) {
    CVec v = make_vec({1, 2, 3});
    double* const p = v.data;
    --v;
    EXPECT_EQ(v.N(), 2u);
    EXPECT_EQ(v.data, p);
    EXPECT_EQ(p[2], 3.0);
    v.zap();
}

// sum, dif and byc write into the target's storage.
TEST(CVecTest, SumDifByc) {
    CVec a = make_vec({1, 2, 3}), b = make_vec({10, 20, 30}), r(3);
    double* const p = r.data;
    EXPECT_EQ(&r.sum(a, b), &r);
    EXPECT_EQ(values_of(r), (std::vector<double>{11, 22, 33}));
    r.dif(a, b);
    EXPECT_EQ(values_of(r), (std::vector<double>{-9, -18, -27}));
    r.byc(a, -2);
    EXPECT_EQ(values_of(r), (std::vector<double>{-2, -4, -6}));
    EXPECT_EQ(r.data, p);
    // The target may be an operand.
    a.sum(a, b);
    EXPECT_EQ(values_of(a), (std::vector<double>{11, 22, 33}));
    a.zap();
    b.zap();
    r.zap();
}

// The compound operators work over the target's length; a longer operand's
// tail is not read.
TEST(CVecTest, CompoundOperators) {
    CVec v = make_vec({1, 2, 3});
    v += 1.5;
    EXPECT_EQ(values_of(v), (std::vector<double>{2.5, 3.5, 4.5}));
    v *= 2;
    EXPECT_EQ(values_of(v), (std::vector<double>{5, 7, 9}));
    CVec w = make_vec({1, 1, 1, 1000});
    v += w;
    EXPECT_EQ(values_of(v), (std::vector<double>{6, 8, 10}));
    v -= w;
    v -= w;
    EXPECT_EQ(values_of(v), (std::vector<double>{4, 6, 8}));
    EXPECT_EQ(w[3], 1000.0);
    v.swapc(0, 2);
    EXPECT_EQ(values_of(v), (std::vector<double>{8, 6, 4}));
    v.swapc(1, 1);
    EXPECT_EQ(values_of(v), (std::vector<double>{8, 6, 4}));
    v.zap();
    w.zap();
}

// Unary minus flips every sign in place, zero and NaN included, and hands
// back the same vector rather than a new one.
TEST(CVecTest, UnaryMinusFlipsInPlace) {
    CVec v = make_vec({1, -2, 0, NAN});
    double* const p = v.data;
    CVec& r = -v;
    EXPECT_EQ(&r, &v);
    EXPECT_EQ(v.data, p);
    EXPECT_EQ(v[0], -1.0);
    EXPECT_EQ(v[1], 2.0);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_TRUE(std::signbit(v[2]));
    EXPECT_TRUE(isnan(v[3]));
    EXPECT_TRUE(std::signbit(v[3]));
    v.zap();
}

// Dsolve divides by nonzero divisors, NaN included, and zeroes the element
// where the divisor is 0.
TEST(CVecTest, DsolveZeroesWhereTheDivisorIsZero) {
    CVec x = make_vec({4, 7, 1, -3}), d = make_vec({2, 0, NAN, -0.0});
    EXPECT_EQ(&x.Dsolve(d), &x);
    EXPECT_EQ(x[0], 2.0);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_TRUE(isnan(x[2]));
    EXPECT_EQ(x[3], 0.0);
    x.zap();
    d.zap();
}

// Map gathers and Pam scatters by a 1-based permutation; Pam undoes Map,
// with the caller's scratch or with none.
TEST(CVecTest, MapAndPamAreInverse) {
    for (bool with_scratch : {false, true}) {
        SCOPED_TRACE(with_scratch ? "caller's scratch" : "no scratch");
        double scratch[5] = {-1, -1, -1, -1, -1};
        double* s = with_scratch ? scratch : nullptr;

        unsigned int perm3[] = {3, 1, 2};
        CVec v = make_vec({10, 20, 30});
        EXPECT_EQ(&v.Map(perm3, s), &v);
        EXPECT_EQ(values_of(v), (std::vector<double>{30, 10, 20}));
        EXPECT_EQ(&v.Pam(perm3, s), &v);
        EXPECT_EQ(values_of(v), (std::vector<double>{10, 20, 30}));

        // A permutation that is not its own inverse in either direction.
        unsigned int perm5[] = {2, 5, 1, 3, 4};
        CVec w = make_vec({1, 2, 3, 4, 5});
        w.Map(perm5, s);
        EXPECT_EQ(values_of(w), (std::vector<double>{2, 5, 1, 3, 4}));
        w.Pam(perm5, s);
        EXPECT_EQ(values_of(w), (std::vector<double>{1, 2, 3, 4, 5}));
        w.Pam(perm5, s);
        EXPECT_EQ(values_of(w), (std::vector<double>{3, 1, 4, 5, 2}));
        w.Map(perm5, s);
        EXPECT_EQ(values_of(w), (std::vector<double>{1, 2, 3, 4, 5}));
        v.zap();
        w.zap();
    }
}

// ---- Free operators --------------------------------------------------------

// The dot product sums in order and answers a length mismatch with 0; euc
// is its square root.
TEST(CVecTest, DotProductAndNorm) {
    CVec a = make_vec({1, 2, 3}), b = make_vec({4, -5, 6}), c = make_vec({3, 4}), e;
    EXPECT_EQ(a * b, 12.0);
    EXPECT_EQ(a * c, 0.0);
    EXPECT_EQ(c * a, 0.0);
    EXPECT_EQ(e * e, 0.0);
    EXPECT_EQ(euc(c), 5.0);
    EXPECT_EQ(euc(e), 0.0);
    // Summed from the first element: (1 + 1e16) - 1e16 is 0, whereas the
    // reverse order would give 1.
    CVec big = make_vec({1, 1e16, -1e16}), ones = make_vec({1, 1, 1});
    EXPECT_EQ(big * ones, 0.0);
    a.zap();
    b.zap();
    c.zap();
    big.zap();
    ones.zap();
}

// The value operators leave their operands alone and return an owning
// temporary; assigning it to an empty CVec keeps an independent copy.
TEST(CTempVecTest, OperatorsReturnOwningTemporaries) {
    CVec a = make_vec({1, 2, 3}), b = make_vec({10, 20, 30});
    {
        CTempVec s = a + b;
        EXPECT_EQ(values_of(s), (std::vector<double>{11, 22, 33}));
        CTempVec d = a - b;
        EXPECT_EQ(values_of(d), (std::vector<double>{-9, -18, -27}));
        CTempVec l = a * 2.0;
        EXPECT_EQ(values_of(l), (std::vector<double>{2, 4, 6}));
        CTempVec r = 0.5 * b;
        EXPECT_EQ(values_of(r), (std::vector<double>{5, 10, 15}));
        // A temporary serves where a CVec is expected.
        EXPECT_EQ(s * a, 11.0 + 44 + 99);
    }
    EXPECT_EQ(values_of(a), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(values_of(b), (std::vector<double>{10, 20, 30}));

    CVec kept;
    kept = a + b;  // the temporary is gone after this statement
    EXPECT_EQ(values_of(kept), (std::vector<double>{11, 22, 33}));
    EXPECT_DOUBLE_EQ(euc(a - a), 0.0);
    kept.zap();
    a.zap();
    b.zap();
}

// Initializing a CVec from a temporary takes its storage over: the vector
// outlives the temporary (a use after free under the address sanitizer if it
// only shared it) and is released once, by its owner.
TEST(CTempVecTest, InitializationTakesTheStorageOver) {
    CVec a = make_vec({1, 2, 3}), b = make_vec({10, 20, 30});
    CVec c = a + b;
    CVec d(2.0 * a);
    CTempVec t = a - b;
    const double* held = t.data;
    CVec e(std::move(t));
    EXPECT_EQ(t.data, nullptr);
    EXPECT_EQ(e.data, held);
    // Fresh allocations after the temporaries are gone must not reuse c's storage.
    CVec f = b * 3.0;
    EXPECT_EQ(values_of(c), (std::vector<double>{11, 22, 33}));
    EXPECT_EQ(values_of(d), (std::vector<double>{2, 4, 6}));
    EXPECT_EQ(values_of(e), (std::vector<double>{-9, -18, -27}));
    EXPECT_EQ(values_of(f), (std::vector<double>{30, 60, 90}));
    EXPECT_EQ(c.GetErrorCode(), 0);
    for (CVec* v : {&a, &b, &c, &d, &e, &f}) v->zap();
}

// A * x and x^T * A over a 2 x 3 matrix, and the empty edge cases.
TEST(CVecTest, MatrixVectorProducts) {
    const double data[] = {1, 2, 3, 4, 5, 6};
    CMatrix A(data, 2, 3);
    CVec x = make_vec({1, 0, -1}), y = make_vec({1, 2});
    CTempVec Ax = A * x;
    EXPECT_EQ(values_of(Ax), (std::vector<double>{-2, -2}));
    CTempVec yA = y * A;
    EXPECT_EQ(values_of(yA), (std::vector<double>{9, 12, 15}));

    // Zero rows: x^T A has N(A) zeros.
    CMatrix Z(0u, 3u);
    CVec none;
    CTempVec zA = none * Z;
    EXPECT_EQ(values_of(zA), (std::vector<double>{0, 0, 0}));
    CTempVec Zx = Z * x;
    EXPECT_EQ(Zx.N(), 0u);
    A.zap();
    Z.zap();
    x.zap();
    y.zap();
}

// ---- Contract exits ----------------------------------------------------------

// Every size mismatch that the vector family treats as a broken contract
// ends the process with status 1.
TEST(CVecDeathTest, SizeMismatchesExitWithStatus1) {
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"sum: operand shorter",
         [] {
             CVec a(3), b(2), r(3);
             r.sum(a, b);
         }},
        {"sum: target shorter",
         [] {
             CVec a(3), b(3), r(2);
             r.sum(a, b);
         }},
        {"dif: operand longer",
         [] {
             CVec a(3), b(4), r(3);
             r.dif(a, b);
         }},
        {"dif: target longer",
         [] {
             CVec a(3), b(3), r(4);
             r.dif(a, b);
         }},
        {"byc",
         [] {
             CVec a(3), r(2);
             r.byc(a, 2.0);
         }},
        {"Dsolve",
         [] {
             CVec x(3), d(2);
             x.Dsolve(d);
         }},
        {"init: new length on a vector with storage",
         [] {
             CVec v(5);
             v.init(3, nullptr);
         }},
        {"init: new length and a buffer on a vector with storage",
         [] {
             CVec v(5);
             double buffer[3] = {};
             v.init(3, buffer);
         }},
        {"operator+",
         [] {
             CVec a(2), b(3);
             CTempVec r = a + b;
         }},
        {"operator-",
         [] {
             CVec a(3), b(2);
             CTempVec r = a - b;
         }},
        {"A * x with x of length M(A)",
         [] {
             CMatrix A(2, 3);
             CVec x(2);
             CTempVec r = A * x;
         }},
        {"x * A with x of length N(A)",
         [] {
             CMatrix A(2, 3);
             CVec x(3);
             CTempVec r = x * A;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.run(), testing::ExitedWithCode(1), "");
    }
}

}  // namespace
