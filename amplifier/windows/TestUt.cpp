/*
 * Asks the user to wire the interface to the amplifier and hands the answer to whichever thread
 * wanted it. A call from another thread emits a signal whose blocking connection runs the same
 * slot on the GUI thread, and the answer travels back in a static flag. With two joined units an
 * identification dialog comes before the question, because the connector numbers depend on the
 * unit selected there. While that dialog is open a timer keeps selecting the current amplifier.
 */
#include "amplifier/windows/TestUt.h"

#include "amplifier/control/AmplTypes.h"
#include "amplifier/control/KorvControl.h"
#include "amplifier/control/KorvStorage.h"

#include "acquisition/Boards.h"
#include "interfaces/QUIBCache.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

// A guarded pointer: it turns null by itself when the current object is destroyed, so Test finds
// nothing instead of a dead object.
QPointer<TestUt> TestUt::s_current;
// Carries the answer between threads, since a signal returning void cannot. The waiting thread
// reads it only after the blocking emit has returned.
bool TestUt::s_answer = false;
// Picks the LED colour named by the next text of toggleRack, which flips it after each use.
bool TestUt::s_redLed = false;

namespace {

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int CurrentAmpl() { return KorvStorage::WorkingState().AmplifierNumber; }

// A local index below the overall index means that another unit's amplifiers come first. With two
// in the first unit, amplifier 2 has local index 0 and 0 < 2 holds; amplifier 1 has local index 1
// and 1 < 1 does not.
bool InSecondUnit(int amplifier) { return KorvControl::UnitLocalIndex(amplifier) < amplifier; }

}  // namespace

TestUt::TestUt()
{
    // The emitting thread sleeps until the slot has finished. This deadlocks if the signal is
    // emitted on the thread this object lives in, so the object must be created on the GUI thread
    // and test emits only from others.
    connect(this, &TestUt::sigTest, this, &TestUt::test, Qt::BlockingQueuedConnection);
    s_current = this;
}

// Dialog and timer are created without a parent and so are deleted here; label, buttons and
// layouts go with the dialog. Both pointers are null if no unit was ever identified, which delete
// accepts.
TestUt::~TestUt()
{
    delete m_identifyDialog;
    delete m_flashTimer;
}

bool TestUt::Test()
{
    TestUt* t = s_current.data();
    return t ? t->test() : false;
}

// For a foreign thread this runs twice: first there, where it only emits, then on the GUI thread,
// where it shows the box and sets the answer.
bool TestUt::test()
{
    if (!OnGuiThread()) {
        emit sigTest();
        return s_answer;
    }
    // Must come before prepareTexts: the user may switch units here, which changes the connector
    // numbers, and toggleRack uses m_question for its own text, which prepareTexts then
    // overwrites.
    identifyRack();
    prepareTexts();
    QMessageBox box;
    box.setWindowTitle(m_title);
    box.setIcon(QMessageBox::Question);
    box.setText(m_question);
    if (!m_connections.isEmpty())
        box.setInformativeText(m_connections);
    m_connections.clear();
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Ok);
    // Closing the box with Escape counts as Cancel and gives false.
    s_answer = box.exec() == QMessageBox::Ok;
    return s_answer;
}

void TestUt::prepareTexts()
{
    const AmplDescription& d = AmplTypes::Description();
    const int current = CurrentAmpl();
    const bool second = InSecondUnit(current);
    // The second unit's connectors start at Dac-4 and Adc-8. A single-amplifier unit in second
    // place thus asks for Dac-4 and Dac-5, then Adc-8, Adc-9 and Adc-10.
    const int da = second ? 4 : 0;
    const int ad = second ? 8 : 0;

    m_title = QStringLiteral("External Test");
    if (d.MultiAmplifier)
        m_title += QStringLiteral(": %1. Amplifier").arg(current + 1);
    if (d.ProbeCount > 0)
        m_title += QStringLiteral(", %1. Probe").arg(KorvStorage::WorkingState().SelectorPosition);
    m_question = QStringLiteral("Please Connect:");

    // The wiring depends on the amplifiers in the unit. In a first unit with one, Dac-0 feeds CC
    // and Dac-1 VC; with two it is the other way round; with more there is only VC on Dac-0.
    const int count = KorvControl::UnitAmplCount();
    QString c;
    if (count <= 1) {
        c += QStringLiteral("Dac-%1 to Ext. Stim Input CC\n").arg(da);
        c += QStringLiteral("Dac-%1 to Ext. Stim Input VC\n").arg(da + 1);
        c += QStringLiteral("Adc-%1 to V-Monitor\n").arg(ad);
        c += QStringLiteral("Adc-%1 to FILTER-1\n").arg(ad + 1);
        c += QStringLiteral("Adc-%1 to FILTER-2").arg(ad + 2);
    } else if (count == 2) {
        c += QStringLiteral("Dac-%1 to Ext. Stim Input CC\n").arg(da + 1);
        c += QStringLiteral("Dac-%1 to Ext. Stim Input VC\n").arg(da);
        c += QStringLiteral("Adc-%1 to FILTER-1").arg(ad);
    } else {
        c += QStringLiteral("Dac-%1 to Ext. Stim Input VC\n").arg(da);
        c += QStringLiteral("Adc-%1 to FILTER-1").arg(ad);
    }
    m_connections = c;
}

// Cancelling the first box skips the identification only; test goes on to its question for the
// amplifier already selected.
void TestUt::identifyRack()
{
    if (AmplTypes::Description().Unit2Count == 0)
        return;
    {
        QMessageBox ask;
        ask.setWindowTitle(QStringLiteral("Identify Amplifier Unit"));
        ask.setText(QStringLiteral("Identify Amplifier Unit"));
        ask.setInformativeText(QStringLiteral("Click on \"Start\" to identify active unit"));
        ask.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* start = ask.addButton(QStringLiteral("Start"), QMessageBox::AcceptRole);
        ask.setDefaultButton(start);
        ask.exec();
        if (ask.clickedButton() != start)
            return;
    }
    // Built once and kept for later calls, so each button and the timer are connected a single
    // time. Connecting again would make one click on Next toggle twice.
    if (!m_identifyDialog) {
        m_flashTimer = new QTimer;
        m_flashTimer->setInterval(500);
        m_flashTimer->setSingleShot(false);
        connect(m_flashTimer, &QTimer::timeout, this, &TestUt::flashRack);
        m_identifyDialog = new QDialog;
        m_identifyDialog->setWindowTitle(QStringLiteral("Identify Amplifier Unit"));
        auto* column = new QVBoxLayout(m_identifyDialog);
        m_identifyLabel = new QLabel(m_identifyDialog);
        column->addWidget(m_identifyLabel, 0, Qt::AlignHCenter);
        auto* row = new QHBoxLayout;
        row->addItem(new QSpacerItem(100, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto* next = new QPushButton(QStringLiteral("Next"), m_identifyDialog);
        next->setObjectName(QStringLiteral("Next"));
        // Keeps Next from becoming the default button when it has the focus, so Enter stays with
        // Continue.
        next->setAutoDefault(false);
        row->addWidget(next);
        auto* cont = new QPushButton(QStringLiteral("Continue"), m_identifyDialog);
        cont->setObjectName(QStringLiteral("Continue"));
        cont->setDefault(true);
        row->addWidget(cont);
        column->addLayout(row);
        connect(cont, &QPushButton::clicked, m_identifyDialog, &QDialog::accept);
        connect(next, &QPushButton::clicked, this, &TestUt::toggleRack);
    }
    // A reused dialog still shows the last toggle text, so the instruction is set afresh on each
    // opening.
    m_identifyLabel->setText(QStringLiteral("Click on 'Continue' when the active unit is identified"));
    // The ticks are delivered by the event loop inside exec. The timer is stopped afterwards, or
    // it would go on selecting the amplifier during the test.
    m_flashTimer->start();
    m_identifyDialog->exec();
    m_flashTimer->stop();
}

// Reads the current amplifier on each tick, so the ticks follow a change made by toggleRack
// without restarting the timer.
void TestUt::flashRack()
{
    KorvControl::SelectAmplifier(CurrentAmpl());
    QUIBCache::Flush();
}

// Goes to the first amplifier of the other unit. Indices run on across the units: with Unit1Count
// 2 the first unit holds 0 and 1, and 2 is the first of the second unit.
void TestUt::toggleRack()
{
    const AmplDescription& d = AmplTypes::Description();
    if (InSecondUnit(CurrentAmpl()))
        KorvControl::SelectAmplifier(0);
    else if (d.Unit2Count != 0)
        KorvControl::SelectAmplifier(d.Unit1Count);
    // The selection above works without a dialog; only the text below needs its label.
    if (!m_identifyDialog)
        return;
    m_question = s_redLed ? QStringLiteral("The flashing   R E D   LED identifies the ")
                          : QStringLiteral("The flashing green LED identifies the ");
    s_redLed = !s_redLed;
    const uint8_t kind = Boards::BoardKind();
    // Read after the selection, and through a reference, so that the text names the unit just
    // switched to.
    const bool second = d.SecondUnitSelected != 0;
    if (kind == 3 || kind == 4)
        m_question += second ? QStringLiteral("Slave Unit") : QStringLiteral("Master Unit");
    else
        m_question += second ? QStringLiteral("2. Rack") : QStringLiteral("1. Rack");
    m_identifyLabel->setText(m_question);
}
