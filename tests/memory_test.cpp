// The memory budget the loaders check before a large allocation: the room
// read from the system's files (here files of the test's own, so the
// figures are fixed), and the loaders' refusal with 1023 before anything
// is allocated.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "recorder.h"
#include "support.h"
#include "tessel/matrix.h"
#include "tessel/well.h"

namespace {

using Ostrin::Algorithm::memory_room;
using Ostrin::Algorithm::MemoryKind;
using Ostrin::Algorithm::detail::memory_sources;
using Ostrin::Algorithm::detail::MemorySources;
using Ostrin::Algorithm::Math::CMatrix;
using Ostrin::Algorithm::Tessel::CWell;
using tessel_test::write_file;

std::string temp(const std::string& name) {
    return ::testing::TempDir() + "tessel_memory_" + std::to_string(::getpid()) + "_" + name;
}

// Points the budget at files written by the test; restores the real ones.
class MemoryBudgetTest : public testing::Test {
protected:
    MemorySources saved = memory_sources();
    std::vector<std::string> files;
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = temp(name);
        write_file(path, text);
        files.push_back(path);
        return path;
    }
    // MemAvailable of kb, the address-space limit (bytes, or "unlimited")
    // with VmSize of used_kb; no control group and no data limit.
    void set(const std::string& kb, const std::string& as_limit, const std::string& used_kb) {
        MemorySources& s = memory_sources();
        s.meminfo = file("meminfo", "MemTotal:       99999999 kB\nMemAvailable:   " + kb + " kB\n");
        s.limits = file(
            "limits", "Limit                     Soft Limit           Hard Limit           Units\n"
                      "Max data size             unlimited            unlimited            bytes\n"
                      "Max address space         " +
                          as_limit + "            unlimited            bytes\n");
        s.status = file("status", "VmSize:\t " + used_kb + " kB\nVmData:\t 10 kB\n");
        s.cgroup = temp("no_such_cgroup");
    }
    void TearDown() override {
        memory_sources() = saved;
        for (const std::string& f : files) std::remove(f.c_str());
    }
};

// The smallest room wins; "unlimited" and missing files say nothing.
TEST_F(MemoryBudgetTest, RoomIsTheSmallestLimitLeft) {
    set("1000", "unlimited", "500");
    EXPECT_EQ(memory_room().bytes, 1000u * 1024);
    EXPECT_STREQ(memory_room().source, "available memory");
    EXPECT_FALSE(memory_room(MemoryKind::kAddressSpace).known);
    set("1000000", "4096000", "1000");
    EXPECT_EQ(memory_room().bytes, 4096000u - 1000u * 1024);
    EXPECT_STREQ(memory_room().source, "the address-space limit (ulimit -v)");
    // Each kind alone: the resident room is the available memory even
    // where the address space is tighter.
    EXPECT_EQ(memory_room(MemoryKind::kResident).bytes, 1000000u * 1024);
    EXPECT_EQ(memory_room(MemoryKind::kAddressSpace).bytes, 4096000u - 1000u * 1024);
    set("1000000", "1000", "1000");  // already past the limit
    EXPECT_TRUE(memory_room().known);
    EXPECT_EQ(memory_room().bytes, 0u);
    MemorySources& s = memory_sources();
    s.meminfo = s.limits = s.status = temp("missing");
    EXPECT_FALSE(memory_room().known);
    EXPECT_STREQ(memory_room().source, "");
}

// A 3000 x 3000 table (72 MB) against 1 MB of room: 1023 before anything is
// allocated, with what a failed Resize leaves (the matrix empty, its code
// 1023, the message). A small one is not checked and loads.
TEST_F(MemoryBudgetTest, LoadFromTextFileRefusesWhatDoesNotFit) {
    set("1024", "unlimited", "10");
    const std::string path = file("matrix.txt", "1\t2\n3\t4\n");
    CMatrix a(2, 2);
    tessel_test::Zap z{a};
    Recorder rec;
    a.SetCallBack(&rec);
    int status = 99;
    a.LoadFromTextFile(path.c_str(), 3000, 3000, status);
    EXPECT_EQ(status, 1023);
    EXPECT_EQ(a.GetErrorCode(), 1023);
    EXPECT_EQ(a.M(), 0u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Message Loading matrix from file...",
                                                    "Message Memory allocation failure."}));
    a.LoadFromTextFile(path.c_str(), 2, 2, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a[1][1], 4.0);
}

// A well whose table does not fit: 1023, the well as it was.
TEST_F(MemoryBudgetTest, WellRefusesATableThatDoesNotFit) {
    set("1024", "unlimited", "10");
    file("BIG_info.txt", "3000000 3 A B C");
    file("BIG_curves.txt", std::string(3000000, '\n'));
    file("S_info.txt", "2 1 A");
    file("S_curves.txt", "1\n2\n");
    CWell w;
    tessel_test::Zap z{w};
    w.set_folder(temp(""));
    w.load_curve("S");
    ASSERT_EQ(w.GetErrorCode(), 0);
    w.load_curve("BIG");
    EXPECT_EQ(w.GetErrorCode(), 1023);
    EXPECT_EQ(w.curves.M(), 2u);
    EXPECT_EQ(w.sample_count, 2);
    EXPECT_EQ(w.curve_count, 1);
}

}  // namespace
