// The batch link's messages, as a partner program sends them: a block of lines, each taken
// apart by the parser and its readout logged.
#include "batch/Parser.h"
#include "cmake/FuzzApp.h"

#include <QtCore/QTextStream>

namespace {
Batch::Parser* gParser = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);
    gParser = new Batch::Parser();
    gParser->setLogHeartbeat(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString log;
    QTextStream stream(&log);
    gParser->setLogStream(&stream);
    gParser->Parse(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    gParser->setLogStream(nullptr);
    // The log pane keeps what was shown: start each input afresh so that the run stays bounded.
    gParser->outputPane()->clear();
    return 0;
}
