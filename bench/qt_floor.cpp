// The floor of a toolkit program: a minimal Qt Widgets program that draws the same trace in a
// widget of the band's size (680 x 212 by default) ten times a second, as a Qt user writes it
// (a QTimer, update(), a QPainter in paintEvent), with nothing else. bench/peers_share.sh
// measures it beside the program.
//
//   qt_floor [WIDTH HEIGHT]
#include "floor_trace.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {

class Band : public QWidget {
public:
    Band(int width, int height) : trace_(height)
    {
        setFixedSize(width, height);
        setWindowTitle(QStringLiteral("Qt floor"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&timer_, &QTimer::timeout, this, &Band::tick);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(100);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::red);
        p.drawPolyline(points_);
    }

private:
    void tick()
    {
        const std::vector<int> ys = trace_.next();
        points_.resize(static_cast<int>(ys.size()));
        for (std::size_t i = 0; i < ys.size(); ++i) {
            points_[static_cast<int>(i)] = QPoint(floor_trace::xOf(static_cast<int>(i), width()), ys[i]);
        }
        update();
    }

    floor_trace::Trace trace_;
    QPolygon points_;
    QTimer timer_;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int width = argc > 2 ? std::atoi(argv[1]) : 680;
    const int height = argc > 2 ? std::atoi(argv[2]) : 212;
    Band band(width, height);
    band.show();
    return app.exec();
}
