#pragma once
// What the program tests that shape a sequence and run a protocol on it share: the sequence's
// name and its children cut back, an option of the Configuration window switched on, a list's
// entry picked, a protocol file loaded and run to its end, and the parent's side of a child
// program that reports "key value" lines into a folder of its own.
#include "program/ProgramStart.h"
#include "program/Quellograph.h"
#include "program/tests/ProgramRunKit.h"

#include "app/ListBox.h"
#include "protocol/ProtEditor.h"
#include "trees/StimRecords.h"
#include "trees/StimTree.h"
#include "trees/Tree.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace SequenceRunKit {

using namespace ProgramRunKit;

// A number as a report line keeps it: all the digits of the double, so the parent's comparison
// with what the program used is exact.
inline QString Exact(double v) { return QString::number(v, 'g', 17); }

// The name of the sequence `seq` as a Sweep step names it (the record's field is not ended
// when the name fills it).
inline QByteArray SequenceName(TreeNode seq)
{
    const auto* q = static_cast<const Stim::SequenceRec*>(seq);
    return QByteArray(q->name, int(qstrnlen(q->name, sizeof q->name)));
}

// The last children of `parent` (channels of a sequence, segments of a channel) removed until
// `count` are left.
inline void KeepFirstChildren(StimTree* pool, TreeNode parent, int count)
{
    while (Tree::childCount(parent) > count) {
        TreeNode last = Tree::lastChild(parent);
        pool->removeNode(last);
    }
}

// Entry `index` of `list` chosen as a user picks it: the list shows it and tells the core.
inline void PickEntry(ListBox* list, int index)
{
    static_cast<QComboBox*>(list)->setCurrentIndex(index);
    emit list->activated(index);
}

// The window `name` opened from the entry `key` of the Windows menu, as a user opens it; it is
// shown within `ms`.
inline void OpenFromWindowsMenu(const char* key, const char* name, int ms = 20000)
{
    QAction* open = ProgramStart::program()->menuAction(key);
    ASSERT_NE(open, nullptr) << "no menu entry " << key;
    open->trigger();
    ASSERT_TRUE(WaitFor([name] { return Shown(name); }, ms)) << key << " opened no " << name << " window";
}

// The Configuration window opened from the Control window and its option list `option` set to
// "On"; `switchedOn` is the program's answer (the setting on and its window shown), `what` the
// window the failure names.
inline void SwitchOnInConfiguration(const char* option, const std::function<bool()>& switchedOn, const char* what)
{
    OpenConfiguration();
    ASSERT_TRUE(Shown("Configuration"));
    auto* list = Window("Configuration")->findChild<ListBox*>(option);
    ASSERT_NE(list, nullptr) << option;
    const int on = list->findText("On");
    ASSERT_GE(on, 0) << list->count();
    PickEntry(list, on);
    ASSERT_TRUE(WaitFor(switchedOn)) << "no " << what << " window";
}

// `text` written to the protocol file `pro` and that file loaded in the protocol editor, as a
// user opens a protocol file written elsewhere.
inline void LoadProtocolFile(const QString& pro, const QByteArray& text)
{
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr) << "no protocol editor";
    QFile f(pro);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text)) << "cannot write " << pro.toStdString();
    ASSERT_EQ(f.write(text), text.size()) << pro.toStdString();
    f.close();
    ASSERT_TRUE(editor->loadProtocolFile(pro, false)) << "the protocol editor did not load " << pro.toStdString();
}

// The protocol `name` of the loaded pool run as a double click in the protocol list does: it
// was seen executing and has ended within `ms`.
inline void RunProtocolUntilEnd(const QByteArray& name, int ms = 60000)
{
    ProtEditor* editor = ProtocolEditor();
    ASSERT_NE(editor, nullptr) << "no protocol editor";
    const QModelIndex protocol = editor->findProtocol(name);
    ASSERT_TRUE(protocol.isValid()) << "no protocol " << name.constData();
    bool started = false;
    const bool ended = RunProtocolToEnd(protocol, ms, &started);
    ASSERT_TRUE(started) << "the protocol did not start";
    ASSERT_TRUE(ended) << "the protocol did not end";
}

// The protocol `name` run until its end, and the series it recorded seen in the data tree.
inline void RecordSeriesWith(const QByteArray& name)
{
    const int before = SeriesInTree();
    ASSERT_NO_FATAL_FAILURE(RunProtocolUntilEnd(name));
    ASSERT_TRUE(WaitFor([before] { return SeriesInTree() > before; }, 5000))
        << "no series recorded: " << ErrorLines().toStdString();
}

// The parent's side of a child test: the disabled test `test` run in a program of its own, with
// its own home folder and a report folder whose path it finds in the variable `dirVariable`,
// and what it reported there. The folders go with this object.
class ReportingChild {
public:
    ReportingChild(const char* test, const char* dirVariable, int ms = 200000, QProcessEnvironment extra = {})
    {
        if (!m_home.isValid() || !m_dir.isValid())
            return;
        extra.insert(dirVariable, m_dir.path());
        m_run = RunChild(test, m_home.path(), extra, ms);
        m_report = ReadReport(m_dir.path());
    }

    // The child had its folders, ended well and reported "done"; its output says why not.
    void Finished() const
    {
        ASSERT_TRUE(m_home.isValid() && m_dir.isValid());
        ASSERT_EQ(m_run.exitCode, 0) << output();
        ASSERT_EQ((*this)("done"), "1") << output();
    }

    QString operator()(const QString& key) const
    {
        const auto it = m_report.find(key);
        return it == m_report.end() ? QString() : it->second;
    }

    QString dir() const { return m_dir.path(); }
    std::string output() const { return m_run.output.toStdString(); }

private:
    QTemporaryDir m_home, m_dir;
    Child m_run;
    std::map<QString, QString> m_report;
};

}  // namespace SequenceRunKit
