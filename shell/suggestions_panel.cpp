#include "suggestions_panel.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

SuggestionsPanel::SuggestionsPanel(QAction* keepAll, QAction* dropAll, QAction* finish, QWidget* parent)
    : QWidget(parent), smallest_(new QDoubleSpinBox), state_(new QLabel)
{
    smallest_->setObjectName(QStringLiteral("SmallestCellSpin"));
    smallest_->setRange(2.0, 100000.0);
    smallest_->setDecimals(1);
    smallest_->setSuffix(tr(" px"));
    // Proposing again on every keystroke would stall a big picture.
    smallest_->setKeyboardTracking(false);
    state_->setObjectName(QStringLiteral("SuggestionsState"));
    state_->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Smallest cell:"), smallest_);
    auto* buttons = new QHBoxLayout;
    for (QAction* action : {keepAll, dropAll, finish}) {
        auto* button = new QToolButton;
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(state_);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(smallest_, &QDoubleSpinBox::valueChanged, this, &SuggestionsPanel::smallestCellChanged);
}

double SuggestionsPanel::smallestCell() const
{
    return smallest_->value();
}

void SuggestionsPanel::showSmallestCell(double diameter)
{
    const QSignalBlocker quiet(smallest_);
    smallest_->setValue(diameter);
}

void SuggestionsPanel::showState(const QString& text)
{
    state_->setText(text);
}

QString SuggestionsPanel::stateText() const
{
    return state_->text();
}
