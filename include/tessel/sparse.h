// Sparse matrices: linked storage, LU factorizations and L D L^T.
//
// A CSparse keeps its entries in one array of fixed capacity chosen when it
// is made; every entry is linked into a singly linked list of its row and
// one of its column, newest first. The lists are the only index: no hashing,
// no sorting, no growth. The factorizations work in place on these lists and
// leave the factors in the convention the triangular solves of CVec
// (Lsolve, TLsolve, Usolve, TUsolve, declared in vector.h) read:
//   - the unit lower factor L is the entries in the column lists whose row
//     is greater than their column (the unit diagonal is implied);
//   - the upper factor U is the entries in the row lists whose column is
//     greater than their row, with the diagonal looked up by getval.
//
// Row and column positions are 1-based; the one 0-based argument is the
// entry number of nonz. A position outside 1..M() or 1..N() and operands
// whose sizes disagree end the process with exit(1) before anything is
// changed; a full pool (no slot left for a new entry, fill-in included)
// and a zero diagonal in Usolve / TUsolve end it with exit(1) where they
// are met, with the work done so far left in place. Nothing here prints,
// reports progress or returns a status code.
#ifndef TESSEL_SPARSE_H
#define TESSEL_SPARSE_H

#include "tessel/export.h"
#include "tessel/matrix.h"
#include "tessel/pivot.h"
#include "tessel/vector.h"

namespace Ostrin {
namespace Algorithm {
namespace Math {

// One slot of a CSparse: a stored entry, a row head or a column head.
//
//            stored entry             row head            column head
//   row      row position (or label)  the row's label     colcount
//   col      column position (label)  rowcount            the column's label
//   val      the value                0                   0
//   rownext  next slot in the row     first slot of row   0
//   colnext  next slot in the column  0                   first slot of col
//
// A slot number of 0 ends a list (slot 0 is always a head record).
struct TESSEL_API element {
    unsigned int row;
    unsigned int col;
    double val;
    unsigned int rownext;
    unsigned int colnext;
};

class TESSEL_API CSparse {
public:
    element* elements;   // slots records: m row heads, n column heads, entries
    unsigned int m;      // rows
    unsigned int n;      // columns
    unsigned int slots;  // capacity + m + n
    unsigned int used;   // slots handed out so far; starts at m + n
    element** rowhead;   // rowhead[i - 1]: head record of the row at position i
    element** colhead;   // colhead[j - 1]: head record of the column at position j

    // An empty matrix: every member 0 or null. It can store nothing.
    CSparse();
    // An m x n matrix with room for capacity entries. Slots 0..m-1 are the
    // row heads, m..m+n-1 the column heads, every slot zero (labels 0).
    // When capacity + m + n does not fit in 32 bits, or the arrays cannot be
    // allocated, the matrix is left empty as CSparse() makes it; its first
    // entry then meets the full-pool exit.
    CSparse(unsigned int m, unsigned int n, unsigned int capacity);
    // Deep: the same entries in the same slots, so every list, every count
    // and the nonz order are identical, in arrays of its own. When the copy
    // cannot be allocated it is empty as CSparse() makes it.
    CSparse(const CSparse& other);
    // Transfers the arrays; other is left empty.
    CSparse(CSparse&& other) noexcept;
    // Deep copy as above, replacing (and releasing) this matrix's arrays;
    // on allocation failure this matrix is left empty. Self-assignment
    // does nothing.
    CSparse& operator=(const CSparse& other);
    // Releases this matrix's arrays and takes other's; other is left empty.
    CSparse& operator=(CSparse&& other) noexcept;
    // Releases the three arrays.
    ~CSparse();

    unsigned int M() const { return m; }
    unsigned int N() const { return n; }
    // Slots handed out for entries, including entries since unlinked.
    unsigned int NZ() const { return used - m - n; }
    // The capacity: the most entries this matrix can ever create.
    unsigned int inspect() const { return slots - m - n; }

    // The entry count of row i's list (held in the head's col field).
    unsigned int& rowcount(unsigned int i);
    // The entry count of column j's list (held in the head's row field).
    unsigned int& colcount(unsigned int j);
    // The record in slot m + n + k: entries in creation order. k must be
    // below inspect(); slots not yet handed out read as all zeros.
    element& nonz(unsigned int k);

    // The value of entry (i, j): the first entry of row i's list whose col
    // is j; created with value 0 when there is none.
    double& operator()(unsigned int i, unsigned int j);
    // A new entry (i, j) with value 0, without looking for one already
    // there. A second stash at one position makes a second entry, which list
    // walks (getval, operator()) meet first; the products, solvers and
    // factorizations read the two as their sum (see sum_duplicates).
    double& stash(unsigned int i, unsigned int j);
    // The value of (i, j) without creating anything: the first entry of row
    // i's list whose col is j; failing that, the first of column j's list
    // whose row is i (an entry taken out of its row list whose row still
    // reads i); failing that, 0.
    double getval(unsigned int i, unsigned int j) const;

    // Folds duplicates: for every row, each later entry of its list with the
    // col of an earlier one is added into that first entry (the one
    // operator() and getval find) and taken out of the row list and its
    // column's list; its slot stays handed out (NZ() is unchanged) with
    // value 0 and row and col 0, as unlink leaves one. Entries whose col is
    // outside 1..N() are left alone. Afterwards each position has at most
    // one entry in the row lists. Work storage: N() + 1 unsigned integers
    // (exit(1) when they cannot be had).
    //
    // Duplicates mean their sum throughout the library: the products and
    // the Krylov solvers add every entry they walk, and the factorizations
    // (Gauss_LU, Crout_LU, the L D L^T forms with a sparse A) call
    // sum_duplicates on the matrix they read before anything else, so a
    // matrix assembled with repeated stash calls factors as the sum. The
    // triangular solves add duplicated diagonal entries too.
    void sum_duplicates();

    // Takes the first match of (i, j) out of row i's list and the first of
    // column j's list; their col / row and next fields become 0 and both
    // counts drop. The slot is not given back: NZ() is unchanged. A list
    // without a match is left alone.
    void unlink(unsigned int i, unsigned int j);
    // Takes the first entry of row i's list with col j out of that list
    // only; its row becomes row i's label. No match: nothing changes.
    void row_unlink(unsigned int i, unsigned int j);
    // Takes the first entry of column j's list with row i out of that list
    // only; its col becomes column j's label. No match: nothing changes.
    void col_unlink(unsigned int i, unsigned int j);

    // Renumbers entry indices through P, which must be made for M() x N()
    // (else exit(1)): every entry of every row list gets col <-
    // P.colperm[col - 1], then every entry of every column list gets row <-
    // P.rowperm[row - 1]. An entry index of 0 or beyond P's arrays ends the
    // process with exit(1) before anything is renumbered.
    void reset(pivot& P);

    // The largest |value| in row i's list; 0 for an empty list.
    double row_maxab(unsigned int i) const;
    // Every value in row i's list times x.
    void row_scale(unsigned int i, double x);
    // Every value in row i's list times -1.
    void rowneg(unsigned int i);
    // Exchanges the heads of rows a and b (each moves with its list, count
    // and label), then writes the new position into the row field of every
    // entry still in those two lists. a == b changes nothing.
    void swaprows(unsigned int a, unsigned int b);
    // As swaprows, for columns and their col fields.
    void swapcols(unsigned int a, unsigned int b);
    // The entries of row i's list whose col >= c (any c).
    unsigned int rowpop(unsigned int i, unsigned int c) const;
    // The entries of column j's list whose row >= a (any a); note the
    // argument order, row threshold first.
    unsigned int colpop(unsigned int a, unsigned int j) const;

    // Diagnostic entry points kept for hosts: they do nothing, print nothing.
    void dumprow(unsigned int i) const;
    void dumpcol(unsigned int j) const;
    void dumpall(unsigned int k) const;

    // ---- LU factorizations --------------------------------------------------

    // Right-looking elimination in place, without exchanges. Step i = 1..m-1
    // reads A(i, i) through operator() (so a missing diagonal is created
    // with value 0) and stops when it is exactly 0; otherwise each entry
    // (r, i), r > i, of column i's list becomes its multiplier and row r is
    // updated, fill-in created through operator(). Every entry stays in both
    // lists. Returns m after a complete factorization with getval(m, m) != 0,
    // else i - 1 for the step i that stopped (m - 1 when only the last
    // diagonal element is 0); 0 for a 0 x 0 matrix. Needs M() <= N() so that
    // every diagonal position exists, else exit(1).
    unsigned int Gauss_LU();

    // The pivot choice of elimination step k (1 <= k <= min(M(), N()), else
    // exit(1)). Column: the first of columns k..n with the fewest entries in
    // its list (a later column must be strictly sparser; the scan stops at a
    // column with one entry); 0 is returned, nothing exchanged, when all are
    // empty. Row: among the entries of that column with row >= k whose
    // |value| is at least 0.1 times the largest, the first in list order of
    // the strictly sparsest row (rowcount >= 1), starting from the first
    // largest entry. The column and row are exchanged into position k with
    // swapcols / swaprows. Returns the chosen entry's value (0 when every
    // candidate is 0).
    double Pivot(unsigned int k);

    // Elimination with the pivot of Pivot(i) at every step i = 1..m-1, for a
    // square matrix (else exit(1)); P must be made for M() x N() and hold
    // positions in range (else exit(1)), normally the identity. Nothing is
    // changed before these checks. Afterwards, for a complete
    // factorization, each U entry (diagonal included) is only in its row
    // list and each multiplier of L only in its column list, all with final
    // positions as indices; the row and column heads hold as labels the
    // input row / column now at their position, and so do P.rowperm and
    // P.colperm: with P started as the identity,
    //   (L U)(i, j) = A(rowperm(i), colperm(j)).
    // Returns m when complete with getval(m, m) != 0, else i - 1 for the
    // step i whose pivot was 0. After an early stop P holds the order
    // reached but the matrix is no usable factor. 0 for a 0 x 0 matrix.
    // Work storage beside the pool, when every entry is in both its lists
    // and every count is its list's length: five bytes per slot in use,
    // sixteen per entry of the active submatrix (its rows), eight per entry
    // made in a column not yet pivoted, and a few words per row and column;
    // the unused part of the pool is never touched. Other lists are factored on
    // the lists themselves, with work arrays of a few words per column.
    unsigned int Gauss_LU(pivot& P);

    // Left-looking LU with partial pivoting by rows, for M() >= N() (else
    // exit(1)), with P made for M() x N() (else exit(1)). Column i is
    // scattered into a dense work column, updated by the finished columns,
    // pivoted on its first largest |value| in rows i..m (rows exchanged
    // whole with swaprows, and P.rowswap), and stored back: U on and above
    // the diagonal, multipliers below; every entry stays in both lists, and
    // a stored entry whose new value is 0 is kept with value 0. P.colperm is
    // not touched: (L U)(i, j) = A(rowperm(i), j). Returns n, or i - 1 when
    // column i had no nonzero pivot. When every entry is in both its lists,
    // a column costs the entries it meets, not m: its pattern (at most m
    // row numbers) is kept beside the work column.
    unsigned int Crout_LU(pivot& P);

    // ---- L D L^T -------------------------------------------------------------
    //
    // Each factors a symmetric K = L D L^T into this matrix (L, which must
    // be square of order N_K, and should hold no entries: entries already
    // there stay in its lists but take no part in the elimination, so the
    // lists then hold more than the factor; not checked) and D. L's
    // strictly lower entries are created once each with stash, row by row
    // and left to right
    // within a row, only where the elimination met a nonzero value; the unit
    // diagonal is not stored. D(k) is the k-th pivot. A pivot D(j) that is
    // exactly 0 is skipped silently: column j gets no entries and later rows
    // lose its contribution. A pool too small for L ends the process with
    // exit(1). Solve K s = r with s.Lsolve(L), s.Dsolve(D), s.TLsolve(L).
    // Work storage beside L, freed on return: 13 bytes per position of L's
    // pattern in dense supernode blocks (at most 8/7 of the pattern's
    // entries), and a few arrays of N_K.

    // K is the symmetric matrix whose diagonal and strictly lower part are
    // A's (entries above the diagonal are not read). D is output only.
    // exit(1) unless L is square, D.N() == M() and A is at least M() x M().
    void LDLt(CSparse& A, CVec& D);
    // K = [[diag(D(1..p)), A], [A^T, diag(D(p+1..p+q))]] for A of p x q,
    // never formed: A is read by columns. D holds K's diagonal on entry;
    // D(1..p) come back unchanged. exit(1) unless p + q == M() == N() ==
    // D.N(). The dense form reads every element of A (zeros are skipped)
    // and gives the same L and D as the sparse form for the same values.
    void LDLt_QD(CSparse& A, CVec& D);
    void LDLt_QD(CMatrix& A, CVec& D);
    // K = [[diag(D(1..q)), A^T], [A, diag(D(q+1..q+p))]] for A of p x q,
    // read by rows; D(1..q) come back unchanged. exit(1) unless q + p ==
    // M() == N() == D.N().
    void LDLt_QDt(CSparse& A, CVec& D);
    void LDLt_QDt(CMatrix& A, CVec& D);

    // ---- Ordering for the quasi-definite form --------------------------------
    //
    // A fill-reducing order of the nodes of LDLt_QD's K = [[diag, A], [A^T,
    // diag]] for A = this matrix (p x q). One diagonal block is eliminated
    // whole first (its nodes are not adjacent, so their order does not
    // matter), the other in the approximate minimum degree order of what
    // is left (Amestoy, Davis and Duff, 1996); both choices of the first
    // block are tried, and the order with fewer entries in L is kept when
    // it has fewer than K's own order, else the identity. Keeping the blocks
    // apart leaves a definite Schur complement, which keeps the pivots of
    // the interior-point systems as sound as in K's own order; an order
    // that mixes them does not. Written into P, which must be made for
    // (p + q) x (p + q) (else exit(1)): P.rowperm[k - 1] = the node of K at
    // position k, P.colperm the same. Returns the number of strictly lower
    // entries L can ever hold in that order (an exact count of the pattern;
    // the pool LDLt_QD (A, D, P) needs), 4294967295 when it does not fit.
    // Values are not read; the order is the same on every platform.
    unsigned int QD_order(pivot& P);
    // LDLt_QD of P K P^T = L D L^T, P.rowperm naming K's node at each
    // position (a permutation of 1..p+q, else exit(1); P made for (p + q) x
    // (p + q), else exit(1)), as QD_order writes it. D holds K's diagonal
    // in K's order on entry and the pivots in P's order on return; L is made
    // as by the forms above, over the renumbered rows. Solve K s = r with
    // s.Map(P.rowperm, ...), Lsolve (L), Dsolve (D), TLsolve (L), then
    // s.Pam(P.rowperm, ...). With P the identity this is LDLt_QD (A, D).
    void LDLt_QD(CSparse& A, CVec& D, pivot& P);

private:
    // Hands out the next slot as entry (i, j), front of both lists.
    double& create(unsigned int i, unsigned int j);
    void release();
    void copy_from(const CSparse& other);
};

}  // namespace Math
}  // namespace Algorithm
}  // namespace Ostrin

#endif  // TESSEL_SPARSE_H
