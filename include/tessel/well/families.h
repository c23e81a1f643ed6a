// Curve families and units: one well's "TNPH in %" and another's "NPHI in
// V/V" taken as one log.
//
// Units. A unit is known by its spellings, compared case-insensitively:
// G/C3 = g/cm3 = g/cc, US/F = us/ft = uspf, OHMM = ohm.m = ohm-m, V/V =
// m3/m3 = frac, PU = % ... Each known unit has a dimension (density,
// slowness, fraction, length, ...) and its size in the dimension's base unit,
// so two units of one dimension convert by one factor: g/cm3 <-> kg/m3,
// us/ft <-> us/m, v/v <-> %, m <-> ft <-> in <-> mm. Every conversion here
// is linear through zero. A unit the table does not know is kept as
// written; two such units are the same only when their texts agree, case
// aside.
//
// Families. A family is one kind of log (gamma ray, compressional
// slowness, bulk density, neutron porosity, deep resistivity, ...) with its
// usual mnemonics in priority order, its canonical unit, the group it
// belongs to (both slownesses are group "slowness", the three resistivities
// group "resistivity"), whether it enters a model as log10 (resistivities
// do: they span decades) and whether it is one of the default model
// inputs. A request for a curve names a family or a mnemonic; in a well it
// resolves to the first of the family's mnemonics that the well holds, and
// its values convert from the curve's unit to the family's canonical one
// when that unit is known and of the same dimension.
//
// Mnemonics and family names compare case-insensitively. Nothing here reads
// files, prints or ends the process.
#ifndef TESSEL_WELL_FAMILIES_H
#define TESSEL_WELL_FAMILIES_H

#include <string>
#include <vector>

#include "tessel/well/las.h"

namespace tessel::well {

// A unit of the table.
struct Unit {
    std::string name;       // the normalized spelling, e.g. "g/cm3"
    std::string dimension;  // e.g. "density"
    double scale = 1;       // one of this unit in the dimension's base unit
};

// The unit a spelling stands for (blanks around it aside). False when the
// table does not know it (an empty text included).
bool find_unit(const std::string& spelling, Unit& unit);
// The normalized spelling of a known unit, else the text as given, trimmed.
std::string normalized_unit(const std::string& spelling);
// Whether two spellings name one unit: both known and equal, or both
// unknown and equal case aside.
bool same_unit(const std::string& a, const std::string& b);
// The factor f with x [to] = f * x [from]; false (f = 1) when either unit is
// unknown or their dimensions differ. Equal units give exactly 1.
bool unit_factor(const std::string& from, const std::string& to, double& f);

struct CurveFamily {
    std::string name;                    // e.g. "neutron_porosity"
    std::string group;                   // e.g. "neutron"; a new family is its own group
    std::vector<std::string> mnemonics;  // priority order
    std::string unit;                    // canonical unit, normalized; "" for none
    bool log10 = false;                  // enters a model as log10 of its values
    bool default_input = false;          // one of the default model inputs
};

// The built-in families, and the aliases a run adds to them.
class FamilyTable {
public:
    // The built-in table: depth (the index), gamma ray, compressional and shear
    // slowness, bulk density, density correction, neutron porosity,
    // photoelectric factor, caliper, SP, deep, medium and shallow
    // resistivity.
    FamilyTable();

    const std::vector<CurveFamily>& families() const { return families_; }
    // The family of this name, or null.
    const CurveFamily* named(const std::string& name) const;
    // The family listing this mnemonic, or null.
    const CurveFamily* of_mnemonic(const std::string& mnemonic) const;
    // The family a request means: the one named so, else the one listing
    // the request as a mnemonic, else null (a plain curve name).
    const CurveFamily* of_request(const std::string& request) const;

    // "FAMILY=MNEM[,MNEM...]": the mnemonics go first in FAMILY's priority,
    // in the order given, and leave any other family that listed them; a
    // FAMILY the table does not know becomes a new family of those
    // mnemonics, without unit, its own group, neither log10 nor a default
    // input. False with the reason (and the table unchanged) when the text
    // is not of that form, a name is empty or repeated, or a mnemonic is a
    // family's name.
    bool add_alias(const std::string& alias, std::string& error);

private:
    std::vector<CurveFamily> families_;
};

// A request resolved in one well.
struct ResolvedCurve {
    std::string request;                  // as asked
    const CurveFamily* family = nullptr;  // into the table; null for a plain curve name
    int column = -1;                      // the well's column, -1 when the well has none
    std::string mnemonic;                 // the well's curve ("" when absent)
    std::string unit;                     // its unit as read
    std::string canonical_unit;           // the unit the values are in once converted
    double factor = 1;                    // canonical value = factor * value read
};

// Resolves request in las:
// - a family name: the first of its mnemonics the well holds;
// - a mnemonic the well holds: that curve;
// - another mnemonic of a family: the family's first mnemonic the well
//   holds (NPHI finds TNPH);
// - the index (column 0) is never the result of a family search.
// The factor converts the curve's unit to the family's when both are known
// and of one dimension; otherwise it is 1 and canonical_unit is the
// curve's own unit. Never fails: column -1 says the curve is absent.
ResolvedCurve resolve_curve(const FamilyTable& table, const LasFile& las,
                            const std::string& request);

// Multiplies the resolved column of las by r.factor and gives it the unit
// r.canonical_unit (nothing when the factor is 1 or the curve is absent),
// so that the well holds the curve in its family's unit.
void convert_curve(LasFile& las, const ResolvedCurve& r);

// The default inputs of a model over wells: every default-input family
// (in table order) that resolves in every well and is not of the target's
// group; the target is target_request, resolved as resolve_curve does.
// When no such family is shared, every curve of wells[0] but the index
// that each other well holds by name, except the target and the curves of
// its group. Each input is given as its mnemonic in wells[0], which
// resolves in the other wells through its family.
std::vector<std::string> default_inputs(const FamilyTable& table,
                                        const std::vector<const LasFile*>& wells,
                                        const std::string& target_request);

}  // namespace tessel::well

#endif  // TESSEL_WELL_FAMILIES_H
