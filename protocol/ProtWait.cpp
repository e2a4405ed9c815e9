#include "protocol/ProtWait.h"

#include "app/ActionPool.h"
#include "app/Alert.h"
#include "app/DragBox.h"
#include "app/ListBox.h"
#include "app/PState.h"
#include "protocol/KeySeqEdit.h"
#include "protocol/ProtEditor.h"
#include "protocol/ProtFlowEvents.h"
#include "protocol/ProtocolForm.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <limits>

namespace {

void RegisterWaitType() {
  static const bool once = [] {
    qRegisterMetaType<ProtWait::waitType>("ProtWait::waitType");
    return true;
  }();
  (void)once;
}

}  // namespace

int ProtWait::kind() const {
  const QVariant t = params.value(waitTypeName);
  if (t.userType() == qMetaTypeId<waitType>()) return int(t.value<waitType>());
  return t.toInt();
}

ProtWait::ProtWait(const QByteArray& text, QObject* parent) : ProtEvent(text, parent) {
  RegisterWaitType();
  type = evWait;
  title = "Wait";
  parse(text);
  render();
}

void ProtWait::parse(const QByteArray& text) {
  const QList<QByteArray> parts = text.split(':');
  if (parts.size() < 2) return;
  const QByteArray argument = parts.mid(1).join(':').simplified();
  for (const QByteArray& n : {waitAnyKeyBox, waitComment, waitDuration, waitKey, waitTypeName}) params.remove(n);

  auto readComment = [&] {
    const int quote = argument.indexOf('"');
    QByteArray comment = quote < 0 ? QByteArray() : argument.mid(quote + 1);
    comment.replace("\"", "");
    comment = comment.simplified();
    if (!comment.isEmpty()) params.insert(waitComment, comment);
    params.insert(waitTypeName, int(CommentAlert));
  };
  auto readKey = [&] {
    params.insert(waitAnyKeyBox, argument.contains("AnyKey"));
    if (!argument.contains("none")) {
      const int eq = argument.indexOf('=');
      QByteArray key = (eq < 0 ? argument : argument.mid(eq + 1)).simplified();
      key.replace("\"", "");
      key.replace("Numeric", "Num+");
      if (!key.isEmpty() && key != "none") params.insert(waitKey, key);
    }
    params.insert(waitTypeName, int(Key));
  };

  // The written forms of the comment and key waits come first, so that a comment or key
  // text holding "abs", "rel", "Icon" or "Key" keeps its kind.
  if (argument.startsWith("Alert =") || argument.startsWith("Alert=")) {
    readComment();
  } else if (argument.startsWith("Key =") || argument.startsWith("Key=")) {
    readKey();
  } else if (argument.contains("abs") || argument.contains("rel")) {
    QByteArray t = argument;
    t.replace("abs", "");
    t.replace("rel", "");
    double seconds = 0;
    // A number without a unit is seconds, as the line is written back.
    if (ProtParseSeconds(t, &seconds)) params.insert(waitDuration, seconds);
    if (t.contains('s') || params.contains(waitDuration)) params.insert(waitTypeName, int(AbsoluteWait));
  } else if (argument.contains("Icon")) {
    params.insert(waitTypeName, int(ResumeIcon));
  } else if (argument.contains("Key")) {
    readKey();
  } else if (argument.contains("Alert")) {
    readComment();
  }
}

void ProtWait::render() {
  const QVariant t = params.value(waitTypeName);
  if (!t.isValid() || (kind() == AbsoluteWait && !hasParam(waitDuration))) {
    line = "Wait: ";
    return;
  }
  QByteArray body = "Wait: ";
  switch (kind()) {
    case AbsoluteWait: body += "abs " + ProtSeconds(params.value(waitDuration).toDouble()) + "s"; break;
    case ResumeIcon: body += "Icon"; break;
    case Key:
      if (params.value(waitAnyKeyBox).toBool()) {
        body += "AnyKey";
      } else {
        const QByteArray key = params.value(waitKey).toByteArray();
        body += "Key = " + (key.isEmpty() ? QByteArray("none") : key);
      }
      break;
    case CommentAlert: body += "Alert = \"" + params.value(waitComment).toByteArray() + '"'; break;
    default: break;
  }
  line = skipped ? '#' + body : body;
}

bool ProtWait::execute() {
  if (skipped || params.isEmpty() || !hasParam(waitTypeName)) return false;
  if (PState::Halted() || PState::Skipped() || PState::Stopped()) {
    waiting = false;
    return false;
  }
  switch (kind()) {
    case AbsoluteWait: {
      if (!hasParam(waitDuration)) return false;
      if (!waiting) {
        if (!waitTimer) waitTimer.reset(new QElapsedTimer);
        waitTimer->start();
      }
      if (!waitTimer) return false;
      const qint64 limit = ProtDurationMs(params.value(waitDuration).toDouble());
      if (waitTimer->isValid() && limit - waitTimer->elapsed() > 0) {
        waiting = true;
      } else {
        waitTimer.reset();
        waiting = false;
      }
      break;
    }
    case ResumeIcon:
      if (!waiting) {
        if (PState* state = PState::instance()) state->Wait();
        waiting = true;
      } else if (!PState::Waiting()) {
        waiting = false;
      }
      break;
    case Key: {
      if (!waiting) {
        waiting = true;
        break;
      }
      const QKeySequence last = editor ? editor->lastKey() : QKeySequence();
      if (last.isEmpty()) break;
      const QKeySequence wanted =
          QKeySequence::fromString(params.value(waitKey).toString(), QKeySequence::PortableText);
      if (last == wanted || params.value(waitAnyKeyBox).toBool()) waiting = false;
      break;
    }
    case CommentAlert: {
      if (!hasParam(waitComment)) return false;
      Alert* alert = Alert::Instance();
      if (!alert) break;
      if (alert->editBig(QStringLiteral("New Comment:"), params.value(waitComment).toByteArray(),
                         std::numeric_limits<int>::max(), false, true)) {
        // The comment is stored in the step's line: a line break would split the step
        // across lines of the protocol file and a blank line would end the protocol there.
        QByteArray answer = Alert::resultText();
        answer.replace("\r\n", " ");
        answer.replace('\n', ' ');
        answer.replace('\r', ' ');
        params.insert(waitComment, answer);
        render();
        if (actions) actions->fastUpdate("Control_Comment", QString::fromLatin1(answer));
      }
      break;
    }
    default: break;
  }
  return true;
}

void ProtWait::showPanel() { showPage(ProtocolForm::PageWait, true); }

void ProtWait::fillPanel() {
  if (!hasParam(waitTypeName)) return;
  if (ui) {
    ui->waitType->show();
    ui->waitTypeLabel->show();
    for (QWidget* w : {static_cast<QWidget*>(ui->waitDuration), static_cast<QWidget*>(ui->waitDurLabel),
                       static_cast<QWidget*>(ui->waitAnyKeyBox), static_cast<QWidget*>(ui->waitKey),
                       static_cast<QWidget*>(ui->waitKeyLabel), static_cast<QWidget*>(ui->waitComment),
                       static_cast<QWidget*>(ui->waitCommentLabel)})
      w->hide();
    const int t = kind();
    ui->waitType->setCurrentIndex(t);
    if (t == AbsoluteWait) {
      ui->waitDuration->show();
      ui->waitDurLabel->show();
      ui->waitDuration->setValue(params.value(waitDuration).toDouble());
    } else if (t == Key) {
      ui->waitAnyKeyBox->show();
      ui->waitAnyKeyBox->setChecked(params.value(waitAnyKeyBox).toBool());
      if (!params.value(waitAnyKeyBox).toBool()) {
        ui->waitKey->setKeySequence(
            QKeySequence::fromString(params.value(waitKey).toString(), QKeySequence::PortableText));
        ui->waitKey->show();
        ui->waitKeyLabel->show();
      }
    } else if (t == CommentAlert) {
      ui->waitComment->setText(QString::fromUtf8(params.value(waitComment).toByteArray()));
      ui->waitComment->show();
      ui->waitCommentLabel->show();
    }
  }
  ProtEvent::fillPanel();
}

void ProtWait::bindPanel() {
  bindSkip();
  if (!ui) return;
  connect(ui->waitAnyKeyBox, &QCheckBox::clicked, this, &ProtWait::stackToParam_waitAnyKeyBox);
  connect(ui->waitComment, &QLineEdit::textChanged, this, &ProtWait::stackToParam_waitComment);
  connect(ui->waitDuration, &DragBox::sigRValueChanged, this, &ProtWait::stackToParam_waitDuration);
  connect(ui->waitKey, &KeySeqEdit::sigNewSequence, this, &ProtWait::stackToParam_waitKey);
  connect(ui->waitType, &ListBox::sigIndexChanged, this, &ProtWait::stackToParam_waitType);
}

void ProtWait::unbindPanel() {
  unbindSkip();
  if (!ui) return;
  for (QObject* w : {static_cast<QObject*>(ui->waitAnyKeyBox), static_cast<QObject*>(ui->waitComment),
                     static_cast<QObject*>(ui->waitDuration), static_cast<QObject*>(ui->waitKey),
                     static_cast<QObject*>(ui->waitType)})
    disconnect(w, nullptr, this, nullptr);
}

void ProtWait::stackToParam_waitAnyKeyBox(bool on) {
  // Any key: there is no key to choose.
  if (ui) {
    ui->waitKey->setVisible(!on);
    ui->waitKeyLabel->setVisible(!on);
  }
  stackToParam(waitAnyKeyBox, on);
}
void ProtWait::stackToParam_waitComment(const QString& text) {
  QString flat = text;
  flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  stackToParam(waitComment, flat.toUtf8());
}
void ProtWait::stackToParam_waitDuration(double value) { stackToParam(waitDuration, value); }
void ProtWait::stackToParam_waitKey(const QKeySequence& key) {
  stackToParam(waitKey, key.toString(QKeySequence::PortableText).toUtf8());
}
void ProtWait::stackToParam_waitType(int value) {
  stackToParam(waitTypeName, QVariant::fromValue(static_cast<waitType>(value)));
  // The page shows the widgets of the new kind; filling it must not write back into the step.
  unbindPanel();
  fillPanel();
  bindPanel();
}
