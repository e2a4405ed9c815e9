#include "StimEditor/StimIncrements.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QVBoxLayout>

StimIncrements::StimIncrements(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("StimIncrements"));
    setWindowTitle(QStringLiteral("Segment Increments"));
    resize(626, 543);
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void StimIncrements::setSegmentNumber(int n)
{
    setWindowTitle(QStringLiteral("Set Segment Increments [Segment #%1]").arg(n));
}
