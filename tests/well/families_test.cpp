// Curve families and units: spellings, conversions, resolution of a request
// in a well, aliases and the default inputs.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tessel/well/families.h>

using tessel::well::default_inputs;
using tessel::well::FamilyTable;
using tessel::well::find_unit;
using tessel::well::LasFile;
using tessel::well::normalized_unit;
using tessel::well::resolve_curve;
using tessel::well::ResolvedCurve;
using tessel::well::same_unit;
using tessel::well::Unit;
using tessel::well::unit_factor;

namespace {

// A well of the given curves ("MNEM.UNIT"), two records of the values 1, 2.
LasFile well_of(const std::vector<std::string>& curves) {
    LasFile w;
    for (const std::string& c : curves) {
        const std::size_t dot = c.find('.');
        w.curves.push_back(
            {c.substr(0, dot), dot == std::string::npos ? "" : c.substr(dot + 1), "", ""});
        w.columns.push_back({1.0, 2.0});
    }
    return w;
}

}  // namespace

// The spellings LAS writers use map to one unit each, case aside; a unit
// the table does not know is kept as written.
TEST(UnitTable, SpellingsNormalize) {
    struct Case {
        const char* spelling;
        const char* name;
        const char* dimension;
    };
    constexpr Case kCases[] = {
        {"G/C3", "g/cm3", "density"},
        {"g/cm3", "g/cm3", "density"},
        {"g/cc", "g/cm3", "density"},
        {"KG/M3", "kg/m3", "density"},
        {"US/F", "us/ft", "slowness"},
        {"us/ft", "us/ft", "slowness"},
        {"uspf", "us/ft", "slowness"},
        {"US/M", "us/m", "slowness"},
        {"OHMM", "ohm.m", "resistivity"},
        {"ohm.m", "ohm.m", "resistivity"},
        {"ohm-m", "ohm.m", "resistivity"},
        {"V/V", "v/v", "fraction"},
        {"m3/m3", "v/v", "fraction"},
        {"frac", "v/v", "fraction"},
        {"PU", "%", "fraction"},
        {"%", "%", "fraction"},
        {"GAPI", "gAPI", "gamma"},
        {"B/E", "b/e", "photoelectric"},
        {"M", "m", "length"},
        {"F", "ft", "length"},
        {"IN", "in", "length"},
        {" mm ", "mm", "length"},
        {"MV", "mV", "voltage"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.spelling);
        Unit u;
        ASSERT_TRUE(find_unit(c.spelling, u));
        EXPECT_EQ(u.name, c.name);
        EXPECT_EQ(u.dimension, c.dimension);
        EXPECT_EQ(normalized_unit(c.spelling), c.name);
    }
    Unit u;
    EXPECT_FALSE(find_unit("K/M3", u));
    EXPECT_FALSE(find_unit("", u));
    EXPECT_EQ(normalized_unit(" K/M3"), "K/M3");
    EXPECT_TRUE(same_unit("G/C3", "g/cc"));
    EXPECT_TRUE(same_unit("US/F", "us/ft"));
    EXPECT_TRUE(same_unit("xyz", "XYZ"));
    EXPECT_FALSE(same_unit("G/C3", "kg/m3"));
    EXPECT_FALSE(same_unit("G/C3", "G/C4"));
    EXPECT_FALSE(same_unit("xyz", "xyw"));
}

// Conversions within a dimension, both ways; none across dimensions or to
// an unknown unit; a unit to itself is exactly 1.
TEST(UnitTable, FactorsWithinADimension) {
    struct Case {
        const char* from;
        const char* to;
        double factor;
    };
    constexpr Case kCases[] = {
        {"g/cm3", "kg/m3", 1000.0},    {"KG/M3", "G/C3", 0.001}, {"US/M", "US/F", 0.3048},
        {"us/ft", "us/m", 1 / 0.3048}, {"PU", "V/V", 0.01},      {"frac", "%", 100.0},
        {"ft", "m", 0.3048},           {"in", "mm", 25.4},       {"G/C3", "g/cc", 1.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        double f = 0;
        ASSERT_TRUE(unit_factor(c.from, c.to, f));
        EXPECT_NEAR(f, c.factor, 1e-15 * c.factor);
    }
    double f = 0;
    EXPECT_TRUE(unit_factor("V/V", "m3/m3", f));
    EXPECT_EQ(f, 1.0);
    EXPECT_FALSE(unit_factor("g/cm3", "us/ft", f));
    EXPECT_EQ(f, 1.0);
    EXPECT_FALSE(unit_factor("K/M3", "g/cm3", f));
    EXPECT_FALSE(unit_factor("", "g/cm3", f));
}

// A request resolves to the well's own curve, else through its family to
// the family's first mnemonic the well holds, with the factor to the
// family's unit; the index is never found by a family search.
TEST(ResolveCurve, ByFamilyOrMnemonic) {
    const LasFile w = well_of({"DEPTH.F", "GR.GAPI", "TNPH.PU", "NPHI_SAN.m3/m3", "RHOZ.KG/M3",
                               "DTC.US/M", "AF90.ohm.m", "FOO.xyz", "CALI"});
    const FamilyTable table;
    struct Case {
        const char* request;
        int column;
        const char* family;
        double factor;
        const char* canonical;
    };
    constexpr Case kCases[] = {
        {"neutron_porosity", 2, "neutron_porosity", 0.01, "v/v"},
        {"NPHI", 2, "neutron_porosity", 0.01, "v/v"},  // TNPH comes before NPHI_SAN
        {"NPHI_SAN", 3, "neutron_porosity", 1.0, "v/v"},
        {"rhob", 4, "bulk_density", 0.001, "g/cm3"},
        {"DT", 5, "compressional_slowness", 0.3048, "us/ft"},
        {"Deep_Resistivity", 6, "deep_resistivity", 1.0, "ohm.m"},
        {"gamma_ray", 1, "gamma_ray", 1.0, "gAPI"},
        {"FOO", 7, "", 1.0, "xyz"},
        {"CAL", 8, "caliper", 1.0, ""},        // no unit: the values are taken as they are
        {"DEPT", -1, "depth_index", 1.0, ""},  // the index is not a family's curve
        {"DTS", -1, "shear_slowness", 1.0, ""},
        {"BAR", -1, "", 1.0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.request);
        const ResolvedCurve r = resolve_curve(table, w, c.request);
        EXPECT_EQ(r.column, c.column);
        EXPECT_EQ(r.family != nullptr ? r.family->name : "", c.family);
        EXPECT_NEAR(r.factor, c.factor, 1e-15);
        EXPECT_EQ(r.canonical_unit, c.canonical);
        if (c.column >= 0) {
            EXPECT_EQ(r.mnemonic, w.curves[static_cast<std::size_t>(c.column)].mnemonic);
        }
    }
    // The index by its own name is the index.
    EXPECT_EQ(resolve_curve(table, w, "DEPTH").column, 0);
}

// convert_curve leaves the curve in the family's unit; NaN stays NaN.
TEST(ResolveCurve, ConvertScalesTheColumnAndRenamesTheUnit) {
    LasFile w = well_of({"DEPT.M", "RHOZ.KG/M3", "GR.GAPI"});
    w.columns[1] = {2650.0, std::nan("")};
    const FamilyTable table;
    const ResolvedCurve r = resolve_curve(table, w, "RHOB");
    tessel::well::convert_curve(w, r);
    EXPECT_EQ(w.curves[1].unit, "g/cm3");
    EXPECT_DOUBLE_EQ(w.columns[1][0], 2.65);
    EXPECT_TRUE(std::isnan(w.columns[1][1]));
    // A curve already in its family's unit is left as written.
    tessel::well::convert_curve(w, resolve_curve(table, w, "GR"));
    EXPECT_EQ(w.curves[2].unit, "GAPI");
    EXPECT_EQ(w.columns[2][0], 1.0);
}

// --alias puts mnemonics first in a family, takes them from another, or
// makes a new family; malformed texts are refused and change nothing.
TEST(FamilyTableTest, Aliases) {
    FamilyTable t;
    std::string error;
    ASSERT_TRUE(t.add_alias("neutron_porosity=NPHI_SAN, TNPH", error)) << error;
    const std::vector<std::string>& m = t.named("neutron_porosity")->mnemonics;
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[0], "NPHI_SAN");
    EXPECT_EQ(m[1], "TNPH");
    EXPECT_EQ(m[2], "NPHI");
    const LasFile w = well_of({"DEPT.M", "TNPH.PU", "NPHI_SAN.V/V", "XRES.OHMM"});
    EXPECT_EQ(resolve_curve(t, w, "NPHI").column, 2);

    ASSERT_TRUE(t.add_alias("deep_resistivity=XRES,ILM", error)) << error;
    EXPECT_EQ(t.of_mnemonic("ILM")->name, "deep_resistivity");
    EXPECT_EQ(resolve_curve(t, w, "deep_resistivity").column, 3);

    ASSERT_TRUE(t.add_alias("core_perm=KCORE,PERM", error)) << error;
    const tessel::well::CurveFamily* f = t.named("CORE_PERM");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->group, "core_perm");
    EXPECT_EQ(f->unit, "");
    EXPECT_FALSE(f->default_input);

    const std::size_t families = t.families().size();
    for (const char* bad :
         {"NPHI", "=NPHI", "neutron_porosity=", "a=B,,C", "a=B,b", "a=gamma_ray", "a b=C"}) {
        SCOPED_TRACE(bad);
        error.clear();
        EXPECT_FALSE(t.add_alias(bad, error));
        EXPECT_NE(error.find("--alias"), std::string::npos) << error;
    }
    EXPECT_EQ(t.families().size(), families);
}

// Default inputs: the common families every well shares, never the
// target's group (no DTS for DT), one neutron of three variants, in the
// table's order; wells without any shared family fall back to the shared
// curves.
TEST(DefaultInputs, CommonFamiliesWithoutTheTargetGroup) {
    const LasFile a = well_of({"DEPT.M", "DT.US/F", "DTS.US/F", "GR.GAPI", "NPHI_SAN.V/V", "TNPH.%",
                               "NPHI.V/V", "RHOB.G/C3", "DRHO.G/C3", "CALI.IN", "AF90.OHMM",
                               "PEF.B/E"});
    const LasFile b = well_of(
        {"DEPT.M", "DTC.US/M", "GR.GAPI", "TNPH.%", "RHOZ.G/C3", "RD.OHMM", "CALI.IN"});
    const FamilyTable t;
    EXPECT_EQ(default_inputs(t, {&a}, "DT"),
              (std::vector<std::string>{"GR", "RHOB", "NPHI", "PEF", "AF90"}));
    EXPECT_EQ(default_inputs(t, {&a, &b}, "DT"),
              (std::vector<std::string>{"GR", "RHOB", "NPHI", "AF90"}));
    EXPECT_EQ(default_inputs(t, {&a, &b}, "compressional_slowness"),
              (std::vector<std::string>{"GR", "RHOB", "NPHI", "AF90"}));
    EXPECT_EQ(default_inputs(t, {&b, &a}, "RHOB"),
              (std::vector<std::string>{"GR", "DTC", "TNPH", "RD"}));
    // Unknown names: every shared curve but the index and the target.
    const LasFile c = well_of({"DEPT", "CA", "CB", "CC"});
    const LasFile d = well_of({"DEPT", "CC", "CA"});
    EXPECT_EQ(default_inputs(t, {&c, &d}, "CC"), (std::vector<std::string>{"CA"}));
    EXPECT_TRUE(default_inputs(t, {}, "CC").empty());
}
