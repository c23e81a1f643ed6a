// Curve families and units (contracts in tessel/well/families.h).
//
// Two fixed tables: the unit spellings, each with its dimension and its
// size in the dimension's base unit (a conversion is the ratio of two
// sizes), and the families with their mnemonics in priority order. The
// spellings are those LAS writers use in practice (service companies'
// upper-case forms, SI forms, the short forms of older files). The sizes
// are exact by definition (1 ft = 0.3048 m, 1 in = 0.0254 m), so a curve
// converted and converted back differs from its original by rounding only.
#include "tessel/well/families.h"

#include <algorithm>

#include "tessel/well/text.h"

namespace tessel::well {

namespace {

std::string trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

struct UnitRow {
    const char* name;
    const char* dimension;
    double scale;           // in the dimension's base unit: the first row of the dimension
    const char* spellings;  // blank-separated, compared case-insensitively
};

// "u" and the micro sign both spell micro: writers of one vendor use both.
constexpr UnitRow kUnits[] = {
    {"m", "length", 1.0, "m meter meters metre metres"},
    {"ft", "length", 0.3048, "ft f feet foot"},
    {"in", "length", 0.0254, "in inch inches"},
    {"cm", "length", 0.01, "cm"},
    {"mm", "length", 0.001, "mm"},
    {"us/ft", "slowness", 1.0, "us/ft us/f uspf usec/ft us/foot \xC2\xB5s/ft \xCE\xBCs/ft"},
    {"us/m", "slowness", 0.3048, "us/m usec/m \xC2\xB5s/m \xCE\xBCs/m"},
    {"g/cm3", "density", 1.0, "g/cm3 g/c3 g/cc gm/cc gr/cc g/cm^3 gm/cm3"},
    {"kg/m3", "density", 0.001, "kg/m3 kg/m^3"},
    {"v/v", "fraction", 1.0, "v/v m3/m3 ft3/ft3 cfcf frac fraction dec decimal"},
    {"%", "fraction", 0.01, "% pu p.u. percent pct sspu lspu"},
    {"gAPI", "gamma", 1.0, "gapi api"},
    {"ohm.m", "resistivity", 1.0, "ohm.m ohmm ohm-m ohm_m ohm*m"},
    {"b/e", "photoelectric", 1.0, "b/e barn/e barns/e b/elec"},
    {"mV", "voltage", 1.0, "mv millivolt millivolts"},
    {"V", "voltage", 1000.0, "v volt volts"},
};

const UnitRow* unit_row(const std::string& spelling) {
    const std::string key = upper_ascii(trim(spelling));
    if (key.empty()) return nullptr;
    for (const UnitRow& u : kUnits) {
        const std::string s = upper_ascii(u.spellings);
        std::size_t b = 0;
        while (b < s.size()) {
            std::size_t e = s.find(' ', b);
            if (e == std::string::npos) e = s.size();
            if (s.compare(b, e - b, key) == 0 && e - b == key.size()) return &u;
            b = e + 1;
        }
    }
    return nullptr;
}

struct FamilyRow {
    const char* name;
    const char* group;
    const char* unit;
    bool log10;
    bool default_input;
    const char* mnemonics;  // priority order, blank-separated
};

// The mnemonics of the major service companies and of common processing
// packages, the plain name first. Caliper, SP and the density correction
// describe the borehole or the tool more than the rock, and SP drifts from
// well to well, so none of them is a default input.
constexpr FamilyRow kFamilies[] = {
    {"depth_index", "depth", "m", false, false, "DEPT DEPTH MD TDEP"},
    {"gamma_ray", "gamma", "gAPI", false, true, "GR ECGR GR_EDTC GRC HGR SGR CGR GRD"},
    {"compressional_slowness", "slowness", "us/ft", false, true,
     "DT DTC DTCO DT24 DTP DT4P AC DTL DTLN"},
    {"shear_slowness", "slowness", "us/ft", false, true, "DTS DTSM DTSH DT4S"},
    {"bulk_density", "density", "g/cm3", false, true, "RHOB RHOZ ZDEN DEN RHO8 DENS HDEN"},
    {"density_correction", "density", "g/cm3", false, false, "DRHO HDRA ZCOR DCOR DRH"},
    {"neutron_porosity", "neutron", "v/v", false, true,
     "NPHI TNPH NPOR NPHI_LIM NPHI_SAN NPHI_SST NPHI_LS NPLS NPSS CNPOR CNC CN NEU PHIN"},
    {"photoelectric_factor", "photoelectric", "b/e", false, true, "PEF PEFZ PE PEF8 PEFL"},
    {"caliper", "caliper", "in", false, false, "CALI CAL HCAL CALS C1 C13 LCAL"},
    {"sp", "sp", "mV", false, false, "SP SSP"},
    {"deep_resistivity", "resistivity", "ohm.m", true, true,
     "RD RT ILD LLD RDEP RLLD RILD AT90 AF90 AHT90 RLA5 HDRS M2R9 IDPH HLLD"},
    {"medium_resistivity", "resistivity", "ohm.m", true, true,
     "RM ILM RMED RILM AT60 AF60 AHT60 RLA3 HMRS M2R6 IMPH"},
    {"shallow_resistivity", "resistivity", "ohm.m", true, true,
     "RS SFL SFLU LLS MSFL RXO RXOZ AT10 AF10 AHT10 RLA1 M2R1 HLLS MLL"},
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> w;
    std::size_t b = 0;
    while (b < text.size()) {
        std::size_t e = text.find(' ', b);
        if (e == std::string::npos) e = text.size();
        if (e > b) w.push_back(text.substr(b, e - b));
        b = e + 1;
    }
    return w;
}

// The first of f's mnemonics in las, past the index.
int first_present(const CurveFamily& f, const LasFile& las) {
    for (const std::string& m : f.mnemonics) {
        const int j = las.find_curve(m);
        if (j > 0) return j;
    }
    return -1;
}

}  // namespace

bool find_unit(const std::string& spelling, Unit& unit) {
    const UnitRow* u = unit_row(spelling);
    if (u == nullptr) return false;
    unit = Unit{u->name, u->dimension, u->scale};
    return true;
}

std::string normalized_unit(const std::string& spelling) {
    const UnitRow* u = unit_row(spelling);
    return u != nullptr ? std::string(u->name) : trim(spelling);
}

bool same_unit(const std::string& a, const std::string& b) {
    const UnitRow* ua = unit_row(a);
    const UnitRow* ub = unit_row(b);
    if (ua != nullptr || ub != nullptr) return ua == ub;
    return iequals(trim(a), trim(b));
}

bool unit_factor(const std::string& from, const std::string& to, double& f) {
    f = 1;
    const UnitRow* a = unit_row(from);
    const UnitRow* b = unit_row(to);
    if (a == nullptr || b == nullptr || std::string(a->dimension) != b->dimension) return false;
    // Equal units give 1 exactly, not a ratio that might round.
    if (a != b) f = a->scale / b->scale;
    return true;
}

FamilyTable::FamilyTable() {
    for (const FamilyRow& r : kFamilies)
        families_.push_back(
            {r.name, r.group, words(r.mnemonics), r.unit, r.log10, r.default_input});
}

const CurveFamily* FamilyTable::named(const std::string& name) const {
    for (const CurveFamily& f : families_)
        if (iequals(f.name, name)) return &f;
    return nullptr;
}

const CurveFamily* FamilyTable::of_mnemonic(const std::string& mnemonic) const {
    for (const CurveFamily& f : families_)
        for (const std::string& m : f.mnemonics)
            if (iequals(m, mnemonic)) return &f;
    return nullptr;
}

const CurveFamily* FamilyTable::of_request(const std::string& request) const {
    const CurveFamily* f = named(request);
    return f != nullptr ? f : of_mnemonic(request);
}

bool FamilyTable::add_alias(const std::string& alias, std::string& error) {
    const std::size_t eq = alias.find('=');
    if (eq == std::string::npos) {
        error = "--alias '" + alias + "' is not FAMILY=MNEM[,MNEM...]";
        return false;
    }
    const std::string family = trim(alias.substr(0, eq));
    if (family.empty() || family.find_first_of(" \t,") != std::string::npos) {
        error = "--alias '" + alias + "': the family name before '=' is empty or holds a blank";
        return false;
    }
    std::vector<std::string> mnems;
    const std::string list = alias.substr(eq + 1);
    std::size_t b = 0;
    while (true) {
        const std::size_t e = std::min(list.find(',', b), list.size());
        const std::string m = trim(list.substr(b, e - b));
        if (m.empty()) {
            error = "--alias '" + alias + "' holds an empty mnemonic";
            return false;
        }
        for (const std::string& seen : mnems)
            if (iequals(seen, m)) {
                error = "--alias '" + alias + "' names " + m + " twice";
                return false;
            }
        if (named(m) != nullptr) {
            error = "--alias '" + alias + "': " + m + " is a family's name, not a mnemonic";
            return false;
        }
        mnems.push_back(m);
        if (e == list.size()) break;
        b = e + 1;
    }
    // A mnemonic belongs to one family: the alias takes it from any other.
    for (CurveFamily& f : families_)
        f.mnemonics.erase(std::remove_if(f.mnemonics.begin(), f.mnemonics.end(),
                                         [&](const std::string& m) {
                                             for (const std::string& a : mnems)
                                                 if (iequals(a, m)) return true;
                                             return false;
                                         }),
                          f.mnemonics.end());
    for (CurveFamily& f : families_)
        if (iequals(f.name, family)) {
            f.mnemonics.insert(f.mnemonics.begin(), mnems.begin(), mnems.end());
            return true;
        }
    families_.push_back({family, family, mnems, "", false, false});
    return true;
}

ResolvedCurve resolve_curve(const FamilyTable& table, const LasFile& las,
                            const std::string& request) {
    ResolvedCurve r;
    r.request = request;
    if (const CurveFamily* f = table.named(request)) {
        r.family = f;
        r.column = first_present(*f, las);
    } else {
        r.family = table.of_mnemonic(request);
        r.column = las.find_curve(request);
        if (r.column < 0 && r.family != nullptr) r.column = first_present(*r.family, las);
    }
    if (r.column < 0) return r;
    const LasItem& c = las.curves[static_cast<std::size_t>(r.column)];
    r.mnemonic = c.mnemonic;
    r.unit = c.unit;
    r.canonical_unit = c.unit;
    double f = 1;
    if (r.family != nullptr && !r.family->unit.empty() && unit_factor(c.unit, r.family->unit, f)) {
        r.factor = f;
        r.canonical_unit = r.family->unit;
    }
    return r;
}

void convert_curve(LasFile& las, const ResolvedCurve& r) {
    if (r.column < 0 || r.factor == 1) return;
    const std::size_t j = static_cast<std::size_t>(r.column);
    // NaN stays NaN: it is the missing value, not a number to scale.
    for (double& x : las.columns[j]) x *= r.factor;
    las.curves[j].unit = r.canonical_unit;
}

std::vector<std::string> default_inputs(const FamilyTable& table,
                                        const std::vector<const LasFile*>& wells,
                                        const std::string& target_request) {
    std::vector<std::string> inputs;
    if (wells.empty()) return inputs;
    const CurveFamily* target = table.of_request(target_request);
    auto excluded = [&](const CurveFamily* f) {
        return target != nullptr && f != nullptr && f->group == target->group;
    };
    for (const CurveFamily& f : table.families()) {
        if (!f.default_input || excluded(&f)) continue;
        bool everywhere = true;
        for (const LasFile* w : wells) everywhere = everywhere && first_present(f, *w) > 0;
        if (everywhere) {
            const int j = first_present(f, *wells[0]);
            inputs.push_back(wells[0]->curves[static_cast<std::size_t>(j)].mnemonic);
        }
    }
    if (!inputs.empty()) return inputs;
    const LasFile& a = *wells[0];
    for (std::size_t j = 1; j < a.curves.size(); ++j) {
        const std::string& m = a.curves[j].mnemonic;
        if (iequals(m, target_request) || excluded(table.of_mnemonic(m))) continue;
        if (a.find_curve(m) != static_cast<int>(j)) continue;  // a repeated name counts once
        bool everywhere = true;
        for (const LasFile* w : wells) everywhere = everywhere && w->find_curve(m) > 0;
        if (everywhere) inputs.push_back(m);
    }
    return inputs;
}

}  // namespace tessel::well
