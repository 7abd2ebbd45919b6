#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/textures/QNRefusedPictures.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "support/TestSupport.h"

namespace {

QNRefusedPictures::Entry entry(uint64_t size, std::string name = "a.png", std::string reason = "too large") {
    QNRefusedPictures::Entry e;
    e.size = size;
    e.hash = size * 7;
    e.name = std::move(name);
    e.address = "http://a.example/" + std::to_string(size);
    e.reason = std::move(reason);
    return e;
}

// Fails the given step of every read of one file with `err`, `times` times.
struct FailingReads {
    static inline std::string path;
    static inline const char* step = nullptr;
    static inline int err = 0;
    static inline int times = 0;
    FailingReads(std::string p, const char* s, int e, int n) {
        path = std::move(p), step = s, err = e, times = n;
        platform::setFileStepHook([](const char* name, const std::string& at) {
            if (at != path || std::strcmp(name, step) != 0 || times == 0) return true;
            --times;
            errno = err;
            return false;
        });
    }
    ~FailingReads() { platform::setFileStepHook(nullptr); }
};

}  // namespace

// A list the system failed to read (a permission, a failing disk, a full descriptor table) may be
// whole: it is not written over this run, and one that reads at the second try is the list.
TEST(RefusedPictures, AListThatCouldNotBeReadIsNotWrittenOver) {
    struct Case {
        const char* step;
        int err;
        int times;
        bool readable;
    };
    const Case cases[] = {
        {"open", EACCES, 2, false}, {"read", EIO, 2, false}, {"open", EMFILE, 2, false},
        {"stat", EIO, 1, true},     {"read", EINTR, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::strerror(c.err));
        testsupport::TempDir documents;
        const std::string path = documents.file(QNRefusedPictures::kFileName);
        {
            QNRefusedPictures first;
            first.use(path);
            first.remember(entry(10));
        }
        const std::string before = testsupport::readFile(path);
        testsupport::LogCapture log;
        QNRefusedPictures refusals;
        {
            FailingReads failing(path, c.step, c.err, c.times);
            refusals.use(path);
        }
        EXPECT_EQ(refusals.find(10, 70) != nullptr, c.readable);
        refusals.remember(entry(20));
        refusals.setAddress(20, 140, "http://b.example/");
        if (c.readable) {
            QNRefusedPictures again;
            again.use(path);
            EXPECT_NE(again.find(10, 70), nullptr);
            EXPECT_NE(again.find(20, 140), nullptr);
        } else {
            EXPECT_EQ(testsupport::readFile(path), before);
            EXPECT_EQ(log.count(path), 1);
        }
    }
}

// What the list reads, its writer writes back: entries another tool wrote with texts XML cannot
// carry do not stop the next refusal from being written, nor does a reason XML cannot carry.
TEST(RefusedPictures, WhatIsReadIsWrittenBack) {
    struct Case {
        const char* what;
        std::string name, address, reason;
    };
    const Case cases[] = {
        {"a name with a control character", "a\x01.png", "http://a.example/", "bad"},
        {"an address XML cannot carry", "a.png", "http://a.example/\x02", "bad"},
        {"a reason with a control character", "a.png", "http://a.example/", "bad\x03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir documents;
        const std::string path = documents.file(QNRefusedPictures::kFileName);
        platform::PlistValue item = platform::PlistValue::makeDict();
        item.set("Size", platform::PlistValue(int64_t(10)));
        item.set("Hash", platform::PlistValue(std::string("0000000000000046")));
        item.set("Name", platform::PlistValue(c.name));
        item.set("Address", platform::PlistValue(c.address));
        item.set("Reason", platform::PlistValue(c.reason));
        platform::PlistValue root = platform::PlistValue::makeDict();
        platform::PlistValue list = platform::PlistValue::makeArray();
        list.push(std::move(item));
        root.set("Refused", std::move(list));
        ASSERT_TRUE(platform::writePlistFile(path, root, platform::PlistFormat::Binary));
        {
            QNRefusedPictures refusals;
            refusals.use(path);
            ASSERT_NE(refusals.find(10, 70), nullptr);
            refusals.remember(entry(20, "b.png", c.reason));
        }
        QNRefusedPictures again;
        again.use(path);
        EXPECT_NE(again.find(10, 70), nullptr);
        EXPECT_NE(again.find(20, 140), nullptr);
    }
}

// An entry of an address alone (a download stopped at its cap) is found by its address and never by
// bytes, is kept across a write and a read, replaces an older one of the same address, and leaves the
// bytes entries alone. A list of entries without the mark (every list written before) reads as before.
TEST(RefusedPictures, AnAddressAloneIsRememberedApartFromBytes) {
    testsupport::TempDir documents;
    const std::string path = documents.file(QNRefusedPictures::kFileName);
    {
        QNRefusedPictures refusals;
        refusals.use(path);
        refusals.remember(entry(10));
        QNRefusedPictures::Entry capped;
        capped.byAddress = true;
        capped.size = 10;  // not kept: no bytes are named
        capped.hash = 70;
        capped.name = "b.png";
        capped.address = "http://a.example/10";  // the bytes entry's address too
        capped.reason = "response larger than 14680064 bytes";
        refusals.remember(capped);
        capped.reason = "response larger than 1 bytes";
        refusals.remember(capped);
    }
    QNRefusedPictures again;
    again.use(path);
    ASSERT_NE(again.find(10, 70), nullptr);
    EXPECT_FALSE(again.find(10, 70)->byAddress);
    EXPECT_EQ(again.find(0, 0), nullptr);
    const QNRefusedPictures::Entry* byAddress = again.findAddress("http://a.example/10");
    ASSERT_NE(byAddress, nullptr);
    EXPECT_EQ(byAddress->reason, "response larger than 1 bytes");
    EXPECT_EQ(byAddress->name, "b.png");
    EXPECT_EQ(again.findAddress("http://a.example/11"), nullptr);
    const std::string written = testsupport::readFile(path);
    EXPECT_EQ(written.find("ByAddress"), written.rfind("ByAddress")) << "one entry of that address";

    // A mark of another kind is damage, as any field of the wrong kind is.
    testsupport::writeFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Refused</key><array><dict>"
                                 "<key>Size</key><integer>0</integer><key>Hash</key><string>0000000000000000</string>"
                                 "<key>Name</key><string>b.png</string><key>Address</key><string>http://a/</string>"
                                 "<key>Reason</key><string>x</string><key>ByAddress</key><string>yes</string>"
                                 "</dict></array></dict></plist>");
    testsupport::LogCapture log;
    QNRefusedPictures damaged;
    damaged.use(path);
    EXPECT_EQ(damaged.findAddress("http://a/"), nullptr);
    EXPECT_EQ(log.count("is damaged"), 1);
}
