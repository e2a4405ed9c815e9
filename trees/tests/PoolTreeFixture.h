#pragma once
// The fixture of the pool tree tests: a scratch folder, and the settings and the procedure
// table put back after each test, the table starting empty but for a fixed version text.
#include "settings/Settings.h"
#include "trees/TreeProcs.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pooltest {

inline QByteArray testVersion() { return "QG-TEST 1.0"; }

class PoolTreeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = Settings::values();
        TreeProcs::procs() = TreeProcs::Procs();
        TreeProcs::procs().versionText = testVersion;
    }
    void TearDown() override
    {
        Settings::values() = saved;
        TreeProcs::procs() = TreeProcs::Procs();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    Settings::Values saved;
};

} // namespace pooltest
