// A stack's planes: the Plane bar's channel, z plane and time point, the
// plane read when they change, and the status bar's word on what shows.
#include "main_window.h"

#include "plane_chooser.h"
#include "threshold_panel.h"
#include "ui_main_window.h"

#include "editing/stack_planes.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>

#include <stdexcept>

void TForm1::setUpPlanes()
{
    planeChooser_ = new PlaneChooser;
    planeReader_ = new PlaneReader(this);
    // A row of its own under the tool bar, there only for a stack.
    planeBar_ = new QToolBar(tr("Plane"), this);
    planeBar_->setObjectName(QStringLiteral("PlaneBar"));
    planeBar_->setMovable(false);
    planeBar_->setFloatable(false);
    planeBar_->toggleViewAction()->setVisible(false);
    planeBar_->addWidget(planeChooser_);
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, planeBar_);
    planeBar_->hide();

    planePanel_ = new QLabel;
    planePanel_->setObjectName(QStringLiteral("PlanePanel"));
    planePanel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    planePanel_->hide();

    connect(planeChooser_, &PlaneChooser::changed, this, &TForm1::choosePlane);
    connect(planeReader_, &PlaneReader::ready, this, &TForm1::showPlane);
}

void TForm1::offerPlanes()
{
    planeBar_->setVisible(planeChooser_->offer(document_.layout(), document_.chosenPlane()));
    showPlaneStatus();
}

void TForm1::showPlaneStatus()
{
    const std::string text = isletrix::planeStatusText(document_.layout(), document_.plane(), document_.chosenPlane());
    planePanel_->setText(QString::fromStdString(text));
    planePanel_->setVisible(!text.empty());
}

void TForm1::choosePlane()
{
    if (!document_.samples())
        return;
    isletrix::PlaneRequest plane = planeChooser_->request();
    // A page's channels stay on that page.
    plane.page = document_.plane().page;
    planeReader_->request(document_.PictureFileName(), plane);
}

void TForm1::showPlane(std::shared_ptr<PlaneReader::Result> result)
{
    if (result->path != document_.PictureFileName())
        return;
    bool shown = false;
    runCommand(tr("Could not show the plane."), [&] {
        if (!result->read)
            throw std::runtime_error(result->error);
        document_.showPlane(result->plane, std::move(*result->read));
        shown = true;
    });
    if (!shown) {
        // The controls go back to what shows, unless another plane is coming.
        if (!planeReader_->busy())
            offerPlanes();
        return;
    }
    // A preview or suggestions under way are of the plane before.
    previews_->cancel();
    endSuggestions();
    ui->Image1view->setPicture(document_.display());
    showPlaneStatus();
    // The last count was of another plane.
    markCountPast();
    // The threshold in force applies to the new samples.
    if (ui->Threshold1->isChecked()) {
        thresholdPanel_->setSamples(document_.samples());
        applyThreshold();
    } else {
        updateLiveCount();
    }
}
