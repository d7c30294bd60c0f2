/*
 * Lets the user pick a channel, a z plane or the maximum over z, and a time point, and turns the
 * choice into a PlaneRequest. The owner calls offer() with a layout and the plane shown, which
 * fills and shows just the groups with a choice; request() then reads only the groups left
 * showing. The user's edits pass through emitChanged() to changed(), which stays silent while
 * offer() holds updating_.
 */
#include "plane_chooser.h"

#include "editing/stack_planes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

namespace {

// A label and its controls, shown and hidden together.
QWidget* group(QWidget* parent, const QString& label, QWidget* buddy, QWidget* extra = nullptr)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(label, box);
    text->setBuddy(buddy);
    row->addWidget(text);
    // The controls come in without a parent: adding them to the box's layout makes them the box's
    // children, deleted with it.
    row->addWidget(buddy);
    if (extra)
        row->addWidget(extra);
    return box;
}

// A spin box counting from 1, typed numbers taken once complete: each value
// reads a plane.
QSpinBox* planeSpin(const char* name, const QString& tip)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    spin->setToolTip(tip);
    spin->setKeyboardTracking(false);
    spin->setMinimum(1);
    return spin;
}

void setCount(QSpinBox* spin, int count, int shown)
{
    // The maximum goes first, since setValue() clamps to the range in force. Planes count from 0
    // outside and from 1 here: shown 4 with count 10 reads "5 of 10".
    spin->setMaximum(count);
    spin->setSuffix(PlaneChooser::tr(" of %1").arg(count));
    spin->setValue(shown + 1);
}

} // namespace

PlaneChooser::PlaneChooser(QWidget* parent)
    : QWidget(parent)
    , channel_(new QComboBox)
    , z_(planeSpin("ZSpin", tr("The z plane shown and counted")))
    , zMaximum_(new QCheckBox(tr("&Max projection")))
    , time_(planeSpin("TimeSpin", tr("The time point shown and counted")))
{
    channel_->setObjectName(QStringLiteral("ChannelBox"));
    channel_->setToolTip(tr("The channel shown and counted"));
    channel_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    zMaximum_->setObjectName(QStringLiteral("MaxProjection"));
    zMaximum_->setToolTip(tr("Show and count each pixel's brightest sample over every z plane"));

    channelGroup_ = group(this, tr("&Channel:"), channel_);
    zGroup_ = group(this, tr("&Z:"), z_, zMaximum_);
    timeGroup_ = group(this, tr("&Time:"), time_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(12);
    // Hidden until offer() finds a choice, so request() asks for nothing before then.
    for (QWidget* part : {channelGroup_, zGroup_, timeGroup_}) {
        row->addWidget(part);
        part->hide();
    }

    connect(channel_, &QComboBox::currentIndexChanged, this, &PlaneChooser::emitChanged);
    connect(z_, &QSpinBox::valueChanged, this, &PlaneChooser::emitChanged);
    connect(zMaximum_, &QCheckBox::toggled, this, [this](bool on) {
        z_->setEnabled(!on);
        emitChanged();
    });
    connect(time_, &QSpinBox::valueChanged, this, &PlaneChooser::emitChanged);
}

bool PlaneChooser::offer(const isletrix::StackLayout& layout, const isletrix::ChosenPlane& shown)
{
    updating_ = true;
    const isletrix::PlaneChoices choices = isletrix::planeChoices(layout);
    channel_->clear();
    if (choices.channel) {
        for (const std::string& entry : isletrix::channelEntries(layout))
            channel_->addItem(QString::fromStdString(entry));
        channel_->setCurrentIndex(shown.channel);
    }
    if (choices.z) {
        // A negative z stands for the maximum. The spin box then waits, disabled, at plane 1.
        zMaximum_->setChecked(shown.z < 0);
        // Set here as well, because toggled() does not fire when the tick stays as it was.
        z_->setEnabled(shown.z >= 0);
        setCount(z_, layout.slices, std::max(shown.z, 0));
    }
    if (choices.time)
        setCount(time_, layout.frames, shown.time);
    channelGroup_->setVisible(choices.channel);
    zGroup_->setVisible(choices.z);
    timeGroup_->setVisible(choices.time);
    updating_ = false;
    return choices.any();
}

isletrix::PlaneRequest PlaneChooser::request() const
{
    isletrix::PlaneRequest plane;
    // isHidden() tells of an explicit hide only; isVisible() would be false also while the window
    // itself is not shown. The channel goes out as text counted from 1 (entry 0 gives "1"), z and
    // time as numbers from 0.
    if (!channelGroup_->isHidden() && channel_->currentIndex() >= 0)
        plane.channel = std::to_string(channel_->currentIndex() + 1);
    if (!zGroup_->isHidden()) {
        plane.zMaximum = zMaximum_->isChecked();
        if (!plane.zMaximum)
            plane.z = z_->value() - 1;
    }
    if (!timeGroup_->isHidden())
        plane.time = time_->value() - 1;
    return plane;
}

void PlaneChooser::emitChanged()
{
    if (!updating_)
        emit changed();
}
