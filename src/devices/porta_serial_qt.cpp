#include "devices/porta_serial_qt.h"

#include <QFile>
#include <QSerialPort>
#include <QTimer>

#include "devices/rotinas7.h"

namespace devices {

namespace {

// A pause this long after the last byte ends a packet that has no stop string.
constexpr int kSilencioMs = 100;

// Why the port did not open, in Portuguese: Qt's own text is English unless its
// translations for serial ports are installed.
std::string MotivoDaFalha(const QSerialPort& porta) {
    switch (porta.error()) {
        case QSerialPort::DeviceNotFoundError:
            return "a porta não existe";
        case QSerialPort::PermissionError:
            return "sem permissão para abrir a porta, ou em uso por outro programa";
        case QSerialPort::OpenError:
            return "a porta já está aberta";
        case QSerialPort::UnsupportedOperationError:
            return "o dispositivo não é uma porta serial";
        default:
            return "não foi possível abrir a porta";
    }
}

class PortaSerialQt final : public PortaSerial {
  public:
    PortaSerialQt() {
        silencio_.setSingleShot(true);
        silencio_.setInterval(kSilencioMs);
        QObject::connect(&porta_, &QSerialPort::readyRead, &porta_, [this] {
            const QByteArray dados = porta_.readAll();
            // Restarted before the callback, so a close() made inside aoReceber still stops it.
            // Chunks at 0, 60 and 120 ms give one silence, at about 220 ms.
            silencio_.start();
            if (aoReceber && !dados.isEmpty()) aoReceber(dados.toStdString());
        });
        QObject::connect(&silencio_, &QTimer::timeout, &porta_, [this] {
            if (aoSilencio) aoSilencio();
        });
        // An unplugged reader closes its port; the lamp goes out with it.
        QObject::connect(&porta_, &QSerialPort::errorOccurred, &porta_,
                         [this](QSerialPort::SerialPortError e) {
                             if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) &&
                                 porta_.isOpen())
                                 porta_.close();
                         });
    }

    bool open(std::string& erro) override {
        porta_.setPortName(QString::fromStdString(DispositivoSerial(config.Port)));
        if (!porta_.open(QIODevice::ReadWrite)) {
            erro = porta_.portName().toStdString() + ": " + MotivoDaFalha(porta_);
            return false;
        }
        porta_.setBaudRate(config.BaudRate);
        porta_.setDataBits(static_cast<QSerialPort::DataBits>(config.DataBits));
        porta_.setStopBits(config.StopBits == "1"     ? QSerialPort::OneStop
                           : config.StopBits == "1.5" ? QSerialPort::OneAndHalfStop
                                                      : QSerialPort::TwoStop);
        porta_.setParity(config.Parity == "Even"    ? QSerialPort::EvenParity
                         : config.Parity == "Odd"   ? QSerialPort::OddParity
                         : config.Parity == "Mark"  ? QSerialPort::MarkParity
                         : config.Parity == "Space" ? QSerialPort::SpaceParity
                                                    : QSerialPort::NoParity);
        porta_.setFlowControl(config.FlowControl == "Hardware"   ? QSerialPort::HardwareControl
                              : config.FlowControl == "Software" ? QSerialPort::SoftwareControl
                                                                 : QSerialPort::NoFlowControl);
        // The lines of the reader stay as the form set them: DTR and RTS off.
        porta_.setDataTerminalReady(false);
        if (config.FlowControl != "Hardware") porta_.setRequestToSend(false);
        return true;
    }
    void close() override {
        silencio_.stop();
        porta_.close();
    }
    bool connected() const override {
        // An unplugged reader takes its device away: the port is closed with it.
        if (porta_.isOpen() &&
            !QFile::exists(porta_.portName().startsWith('/') ? porta_.portName()
                                                             : "/dev/" + porta_.portName())) {
            silencio_.stop();
            porta_.close();
        }
        return porta_.isOpen();
    }
    void clearBuffers() override {
        if (porta_.isOpen()) porta_.clear();
    }

  private:
    // Mutable because connected() is const and yet closes the port and stops the timer when the
    // device is gone.
    mutable QSerialPort porta_;
    mutable QTimer silencio_;
};

}  // namespace

FabricaPortas FabricaPortasQt() {
    return [] { return std::make_unique<PortaSerialQt>(); };
}

}  // namespace devices
