// The interpreter as a partner's messages reach it: each case is a received text, the signals
// it gives in order (log lines among them) and nothing else.
#include "batch/Parser.h"

#include "BatchTestKit.h"

#include <QtCore/QLocale>

#include <gtest/gtest.h>

namespace {

using BatchTestKit::Recorder;

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores. The signal lines have the Recorder's form: integers as "i:12", reals as "d:0.0105"
// with six significant digits, strings bare. That prefix tells which overload of sigGet was
// emitted.
struct ParseCase {
    const char* name;
    QString text;
    QStringList signalsInOrder;
};

// Worked through: '!' is 33 and '4' is 52, giving nibbles 1 and 4, so 0x41; blank and '0' give
// 0x00; ',' is 44 and '0' is 48, giving 0x0C. These six characters are two short of the 8
// announced in the SeqBlockPadded case, and the shortfall must come out as the fourth byte. The
// data holds a comma itself, so it cannot be cut at every comma.
QString SeqBlockData()
{
    // Bytes 41 00 0C 00 as nibble pairs (low nibble + 32, then high nibble + 48); the last
    // 0x00 is the two blanks that the link's trimming of the block takes away. The pairs hold
    // the text "0," of the first field.
    return QStringLiteral("!4 0,0");
}

// A numeric Get emits the raw text first and the converted value second: "10.5 m" is 10.5 times
// 0.001, so 0.0105. The prefix needs its blank, as "10.5u" stays text, and it turns even the
// integer "10 m" into the real 0.01. Several cases put GetVersion on a later line to show whether
// parsing goes on: after Terminate, either form of Shutdown or a malformed sequence block it does
// not, and sigParseDone is missing too. An unknown word is only logged, and the message still ends
// with sigParseDone.
const ParseCase kParseCases[] = {
    {"ReplyDone", "Reply_ExecuteSequence Done",
     {"sigExecuteSequence(true)", "sigLogInput(Reply_ExecuteSequence true)", "sigParseDone()"}},
    {"RealWithPrefix", "Get Vhold 10.5 m",
     {"sigGet(Vhold,10.5 m)", "sigGet(Vhold,d:0.0105)", "sigLogInput(GetVhold  #####)", "sigParseDone()"}},
    {"PrefixGluedToNumber", "Get Vhold 10.5u",
     {"sigGet(Vhold,10.5u)", "sigLogInput(GetVhold  10.5u)", "sigParseDone()"}},
    {"MicroAsU", "Get Vhold 10.5 u",
     {"sigGet(Vhold,10.5 u)", "sigGet(Vhold,d:1.05e-05)", "sigLogInput(GetVhold  #####)", "sigParseDone()"}},
    {"Integer", "Get Count 12",
     {"sigGet(Count,12)", "sigGet(Count,i:12)", "sigLogInput(GetCount  #####)", "sigParseDone()"}},
    {"IntegerWithPrefixIsReal", "Get Gap 10 m",
     {"sigGet(Gap,10 m)", "sigGet(Gap,d:0.01)", "sigLogInput(GetGap  #####)", "sigParseDone()"}},
    {"Atto", "Get Q 2.0 a", {"sigGet(Q,2.0 a)", "sigGet(Q,d:2e-18)", "sigLogInput(GetQ  #####)", "sigParseDone()"}},
    {"Femto", "Get C 3.0 f", {"sigGet(C,3.0 f)", "sigGet(C,d:3e-15)", "sigLogInput(GetC  #####)", "sigParseDone()"}},
    {"MicroSign", QString::fromUtf8("Get L 4.5 \xC2\xB5"),
     {QString::fromUtf8("sigGet(L,4.5 \xC2\xB5)"), "sigGet(L,d:4.5e-06)", "sigLogInput(GetL  #####)", "sigParseDone()"}},
    {"NotANumber", "Get V nan", {"sigGet(V,nan)", "sigGet(V,d:nan)", "sigLogInput(GetV  #####)", "sigParseDone()"}},
    {"Infinite", "Get V -inf", {"sigGet(V,-inf)", "sigGet(V,d:-inf)", "sigLogInput(GetV  #####)", "sigParseDone()"}},
    {"Flag", "Get Flag TRUE", {"sigGet(Flag,true)", "sigLogInput(GetFlag  true)", "sigParseDone()"}},
    {"NoValue", "Get X ---", {"sigLogInput(GetX  ---)", "sigParseDone()"}},
    {"TimeOfSeconds", "GetTime 3725",
     {"sigGotTick(i:3725)", "sigGetTime(01:02:05)", "sigLogInput(GetTime 01:02:05)", "sigParseDone()"}},
    {"TimeBeyondAnyCount", "GetTime 1e30",
     {"sigGotTick(i:0)", "sigGetTime(00:00:00)", "sigLogInput(GetTime 00:00:00)", "sigParseDone()"}},
    {"Children", "GetChildren 7", {"sigGetChildren(i:7)", "sigLogInput(GetChildren #####)", "sigParseDone()"}},
    {"PgfParams", "GetPgfParams 1.5,2,x",
     {"sigGetPgfParams([d:1.5|d:2|d:0])", "sigLogInput(GetPgfParams 1.5, 2, 0)", "sigParseDone()"}},
    {"Target", "GetTarget 1,2,3,4,5",
     {"sigGetTarget(i:1,i:2,i:3,i:4,i:5)", "sigLogInput(GetTarget 1, 2, 3, 4, 5)", "sigParseDone()"}},
    {"TargetTooShort", "GetTarget 1,2", {"sigLogInput(GetTarget 1, 2)", "sigParseDone()"}},
    {"StimulusModified", "CheckStimulus Modified",
     {"sigCheckSequence(Modified)", "sigLogInput(CheckStimulus true)", "sigParseDone()"}},
    {"StimulusBroken", "CheckStimulus broken",
     {"sigCheckSequence(broken)", "sigLogInput(CheckStimulus false)", "sigParseDone()"}},
    {"NotebookZero", "WriteToNotebook 0",
     {"sigWriteToNotebook(0)", "sigLogInput(WriteToNotebook false)", "sigParseDone()"}},
    {"NotebookQuotedZero", "WriteToNotebook \"0\"",
     {"sigWriteToNotebook(0)", "sigLogInput(WriteToNotebook true)", "sigParseDone()"}},
    {"SeqBlockDone", "SetSeqBlock 3,Done",
     {"sigSetSeqBlock(i:3,true)", "sigLogInput(SetSeqBlock true)", "sigParseDone()"}},
    {"TwoSweeps", "SweepInfo 1,1000,2e-05,1.5,4096;3,500,1e-05,2,8192",
     {"sigSweepInfo([i:2|i:1|i:1000|d:2e-05|d:1.5|i:4096|i:3|i:500|d:1e-05|d:2|i:8192])",
      "sigLogInput(SweepInfo 1, 1000, 2e-05, 1.5, 4096, 3, 500, 1e-05, 2, 8192)", "sigParseDone()"}},
    // The argument is taken whole after the word: paths and texts that hold a word keep it.
    {"EchoEcho", "Echo Echo", {"sigEcho(Echo)", "sigLogInput(Echo Echo)", "sigParseDone()"}},
    {"PathHoldsItsWord", "OpenFile /d/OpenFile/OpenFile_run.dat",
     {"sigOpenFile()", "sigLogInput(OpenFile /d/OpenFile/OpenFile_run.dat)", "sigParseDone()"}},
    {"TextHoldsItsWord", "WriteToNotebook \"WriteToNotebook is the word\"",
     {"sigWriteToNotebook(WriteToNotebook is the word)", "sigLogInput(WriteToNotebook true)", "sigParseDone()"}},
    {"ReplyTextHoldsThePrefix", "Reply_GetComment \"see Reply_ and Query_\"",
     {"sigGetComment(see Reply_ and Query_)", "sigLogInput(Reply_GetComment see Reply_ and Query_)", "sigParseDone()"}},
    {"GetNameInItsValue", "Get Count Count2", {"sigGet(Count,Count2)", "sigLogInput(GetCount  Count2)", "sigParseDone()"}},
    // An error line is one by its first word; "error_" inside a command's argument is data.
    {"ErrorInAPath", "OpenFile /d/error_run.dat",
     {"sigOpenFile()", "sigLogInput(OpenFile /d/error_run.dat)", "sigParseDone()"}},
    {"ErrorInAText", "WriteToNotebook \"no error_ here\"",
     {"sigWriteToNotebook(no error_ here)", "sigLogInput(WriteToNotebook true)", "sigParseDone()"}},
    {"ErrorInAName", "SelectSequence error_test",
     {"sigSelectSequence(error_test)", "sigLogInput(SelectSequence false)", "sigParseDone()"}},
    {"ErrorWord", "error_no_license 3", {"sigError(error_no_license 3)", "sigLogInput(error_no_license 3 -----)", "sigParseDone()"}},
    {"ErrorLine", "Reply_SetValue  error_range  x",
     {"sigError(Reply_SetValue error_range x)", "sigLogInput(Reply_SetValue error_range x -----)", "sigParseDone()"}},
    {"StartedTerminateStops", "Started\nTerminate\nGetVersion",
     {"sigAnswer(acknowledged)", "sigStarted(true)", "sigLogInput(Started )", "sigReply(Terminated)", "sigTerminate()"}},
    {"ShutdownCommand", "Shutdown\nGetVersion", {"sigReply(Shutdown Done)", "sigShutdown()"}},
    {"ShutdownReply", "Reply_Shutdown Done\nGetVersion", {}},
    {"UnknownWord", "Frobnicate 5", {"sigLogInput(Frobnicate -----)", "sigParseDone()"}},
    {"WrongCase", "echo 5", {"sigLogInput(echo -----)", "sigParseDone()"}},
    {"Status", "Query_Busy", {"sigStatus(Busy)", "sigParseDone()"}},
    {"HeartbeatUnlogged", "Heartbeat 12:00", {"sigHeartbeat(12:00)", "sigParseDone()"}},
    {"FileOpenedEmpty", "FileOpened", {"sigLogInput(FileOpened )", "sigParseDone()"}},
    {"FileOpened", "FileOpened \"a.dat\",\"b\",\"c.dat\"",
     {"sigFileOpened(a.dat,c.dat)", "sigLogInput(FileOpened \"a.dat\",\"b\",\"c.dat\")", "sigParseDone()"}},
    {"Sequences", "Reply_ListSequences \"IV\",\"Step\"",
     {"sigListSequences([IV|Step])", "sigLogInput(Reply_ListSequences IV, Step)", "sigParseDone()"}},
    {"NewSequenceLogsFirst", "NewSequence Done",
     {"sigLogInput(NewSequence true)", "sigNewSequence(true)", "sigParseDone()"}},
    {"SelectByName", "SelectSequence IV", {"sigSelectSequence(IV)", "sigLogInput(SelectSequence false)", "sigParseDone()"}},
    {"SeqBlockPadded", QStringLiteral("GetSeqBlock 0,8,") + SeqBlockData(),
     {"sigGetSeqBlock(41000c00,true)", "sigLogInput(GetSeqBlock  #####)", "sigParseDone()"}},
    {"SeqBlockMissingField", "GetSeqBlock 0\nGetVersion", {}},
    {"SeqBlockEmptyLength", "GetSeqBlock 1,,ab\nGetVersion", {}},
    {"SeqBlockEmptyData", "GetSeqBlock 1,4,\nGetVersion", {}},
    {"EmptyLineSkipped", "\n\nGetVersion", {"sigGetVersion()", "sigLogInput(GetVersion )", "sigParseDone()"}},
};

class ParserCases : public ::testing::TestWithParam<ParseCase> {};

// The whole list is compared, so a missing, additional or reordered signal fails the case.
TEST_P(ParserCases, EmitsInOrder)
{
    Batch::Parser parser;
    // Recording begins at Parser's own meta-object, which leaves out signals inherited from its
    // base classes. The two skipped here would add lines to nearly every case;
    // ProgressFramesAMessageAndWordsAreOffered checks them instead.
    Recorder rec(&parser, &Batch::Parser::staticMetaObject, {"sigParseInProgress", "sigCommandWord"});
    // Byte arrays as hex: the decoded sequence block.
    QObject::connect(&parser, &Batch::Parser::sigGetSeqBlock, &parser, [&rec](const QByteArray& b, bool start) {
        // Slots run in the order they were connected. The Recorder was connected first, so its
        // line for this signal is already the last one and is replaced here. Connected the other
        // way round, this would overwrite an earlier line or reach into an empty list. Hex is
        // needed because the decoded bytes include zeros.
        rec.lines.last() = QStringLiteral("sigGetSeqBlock(%1,%2)")
                               .arg(QString::fromLatin1(b.toHex()), start ? QStringLiteral("true") : QStringLiteral("false"));
    });
    parser.Parse(GetParam().text);
    EXPECT_EQ(rec.lines, GetParam().signalsInOrder) << rec.lines.join('\n').toStdString();
}

// ValuesIn reads the table during static initialisation, so the table has to stay above this line
// in the same source file, where it is initialised first. A case is then listed as
// Lines/ParserCases.EmitsInOrder/ReplyDone.
INSTANTIATE_TEST_SUITE_P(Lines, ParserCases, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(Parser, EmptyTextDoesNothing)
{
    Batch::Parser parser;
    // Nothing is skipped here, so even the progress and done signals must stay away for an empty
    // text.
    Recorder rec(&parser, &Batch::Parser::staticMetaObject);
    parser.Parse(QString());
    EXPECT_TRUE(rec.lines.isEmpty()) << rec.lines.join('\n').toStdString();
}

// Two lines in one call give a single pair of progress signals around both and one sigParseDone at
// the end, so the frame belongs to the Parse call, not to the line. Each word is offered before
// its own signal, with "Reply_" removed and reported as the third argument.
TEST(Parser, ProgressFramesAMessageAndWordsAreOffered)
{
    Batch::Parser parser;
    Recorder rec(&parser, &Batch::Parser::staticMetaObject, {"sigLogInput"});
    parser.Parse(QStringLiteral("Reply_GetVersion 1.0\nOpenFile /data/a.dat"));
    EXPECT_EQ(rec.lines, (QStringList{"sigParseInProgress(true)", "sigCommandWord(GetVersion,1.0,true)",
                                      "sigGetVersion()", "sigCommandWord(OpenFile,/data/a.dat,false)", "sigOpenFile()",
                                      "sigParseInProgress(false)", "sigParseDone()"}));
    // sigOpenFile carries no argument, so the path has to be fetched from readout(). After the
    // call it holds the argument of the last line, no longer the "1.0" of the first.
    EXPECT_EQ(parser.readout().toString(), QStringLiteral("/data/a.dat"));
}

// A partner's request for a sequence block is offered to the host as every other command,
// whatever its fields, so that it can be answered.
TEST(Parser, SequenceBlockRequestIsOffered)
{
    Batch::Parser parser;
    Recorder rec(&parser, &Batch::Parser::staticMetaObject, {"sigLogInput", "sigParseInProgress"});
    parser.Parse(QStringLiteral("GetSeqBlock IV"));
    // "IV" lacks the comma-separated fields of a block, so neither sigGetSeqBlock nor sigParseDone
    // follows. The offer must therefore come before the fields are checked, or the request would
    // pass unnoticed.
    EXPECT_EQ(rec.lines, (QStringList{"sigCommandWord(GetSeqBlock,IV,false)"}));
}

// A remote value is read in the C locale without making it the program's: a German default
// stays, and reads "10,5" as it did.
TEST(Parser, ValueReplyKeepsTheProgramsLocale)
{
    // The default locale is shared by the whole process, so it is kept here and put back at the
    // end. The checks in between are EXPECTs, which carry on after a failure; an ASSERT would
    // return early and leave German set for later tests.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Batch::Parser parser;
    double value = 0;
    // sigGet has several overloads, so the one for reals has to be picked explicitly. If it is not
    // emitted, value stays 0 and the comparison fails.
    QObject::connect(&parser, qOverload<const QString&, double>(&Batch::Parser::sigGet),
                     [&value](const QString&, double v) { value = v; });
    // In German the dot separates groups of digits and the comma marks decimals, so "10.5" is read
    // correctly only if the parser does not use the default locale.
    parser.Parse(QStringLiteral("Get Vhold 10.5 m"));
    EXPECT_DOUBLE_EQ(value, 0.0105);
    EXPECT_EQ(QLocale().language(), QLocale::German);
    EXPECT_DOUBLE_EQ(QLocale().toDouble(QStringLiteral("10,5")), 10.5);
    QLocale::setDefault(before);
}

// The readout lines go to the log stream too, once one is set; heartbeats only while their
// switch is on.
TEST(Parser, LogStreamAndHeartbeatSwitch)
{
    Batch::Parser parser;
    QString text;
    // The stream writes straight into text, which must therefore be declared before it and can be
    // compared without a flush.
    QTextStream stream(&text);
    parser.setLogStream(&stream);
    EXPECT_FALSE(parser.logHeartbeat());
    EXPECT_FALSE(parser.debHeartbeat());
    // With the switch still off, the heartbeat leaves no line but the Echo after it does. Once the
    // switch is on, "Heartbeat 1" is written too, so the expected text has two lines for three
    // messages.
    parser.Parse(QStringLiteral("Heartbeat\nEcho a"));
    parser.setLogHeartbeat(true);
    parser.Parse(QStringLiteral("Heartbeat 1"));
    EXPECT_EQ(text, QStringLiteral("Echo a\nHeartbeat 1\n"));
}

}  // namespace
