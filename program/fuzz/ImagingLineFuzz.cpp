// The lines the imaging program sends over its link, as the carrier hands them over: one line
// per message, a keyword and its fields, every field outside input. The link is set up as in
// the started program.
#include "cmake/FuzzApp.h"
#include "program/PhotoLinks.h"

#include <QtCore/QLoggingCategory>

#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    PhotoLinks::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        PhotoLinks::Deliver(line);
        start = end + 1;
    }
    // The lines and answers a delivery hands to the GUI thread are taken there, as the program's
    // event loop does: left queued they would pile up from input to input.
    QCoreApplication::sendPostedEvents();
    return 0;
}
