// The station's log: a file a day, one line an event, never a secret.

#include "platform/sys/station_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/sys/module_folder.h"
#include "platform/sys/settings.h"

namespace {

// Each sample is a shape in which a secret reaches the log: connection strings, URLs, JSON, HTTP
// headers and settings. The key and the text around the value must survive, so that the line still
// tells what happened.
TEST(SemSegredos, MasksPasswordsAndTokensWhereverTheyStand) {
    struct Caso {
        const char* texto;
        const char* esperado;
    };
    // Among these are a quoted value with a blank, masked as a whole, an escaped quote inside a
    // JSON string, which must not end the value early, and a JSON string cut off before its
    // closing quote. Two texts hold no secret and must come back unchanged, one of them with a
    // port and the bare word token.
    const Caso casos[] = {
        {"host=db user=cp password=s3gr3do port=5432", "host=db user=cp password=**** port=5432"},
        {"password = 'com espaço' dbname=x", "password = **** dbname=x"},
        {"postgresql://cp:s3gr3do@db/planta", "postgresql://cp:****@db/planta"},
        {"{\"user\":\"a\",\"password\":\"p\\\"q\"}", "{\"user\":\"a\",\"password\":\"****\"}"},
        {"Authorization: Bearer abc.def", "Authorization: Bearer ****"},
        {"{\"token\":\"xyz\"}", "{\"token\":\"****\"}"},
        {"role_password=s3gr3do", "role_password=****"},
        {"Brinco já foi lido", "Brinco já foi lido"},
        {"{\"token\":\"cortado no meio", "{\"token\":\"****"},
        {"x-access-token: abc; senha='x y'", "x-access-token: ****; senha=****"},
        {"https://svc:8443/api token", "https://svc:8443/api token"},
    };
    for (const Caso& c : casos) EXPECT_EQ(sys::withoutSecrets(c.texto), c.esperado) << c.texto;
}

// A service's reply of any size is masked in one pass: a long one must not exhaust the
// stack, and every secret in it is still found.
TEST(SemSegredos, AHugeReplyIsMaskedWhole) {
    std::string resposta;
    // The repeated piece is 40 bytes long, so the loop runs 7680 times to reach 307200 bytes, with
    // three secrets in each round.
    while (resposta.size() < std::size_t{300} * 1024)
        resposta += "token=s3gr3do&Bearer abc \"password\":\"p\" ";
    // One value of 100000 characters that runs to the end of the text, with no delimiter after it.
    resposta += "token=" + std::string(100000, 'x');
    const std::string limpo = sys::withoutSecrets(resposta);
    EXPECT_EQ(limpo.find("s3gr3do"), std::string::npos);
    EXPECT_EQ(limpo.find("abc"), std::string::npos);
    // Four x in a row would mean that part of the long value was left over.
    EXPECT_EQ(limpo.find("xxxx"), std::string::npos);
}

TEST(RegistraEvento, WritesOneLineAnEventIntoTheDaysFile) {
    // The process id in the name keeps test processes that run side by side out of each other's
    // folder.
    const auto pasta =
        std::filesystem::temp_directory_path() / ("cp-registro-" + std::to_string(::getpid()));
    ::setenv("CONTROLPOINT_LOG_DIR", pasta.c_str(), 1);
    sys::setLogStation("BALANCA-3");
    // The pair becomes lote and seq in the line. The line break must turn into a blank, since one
    // event is one line.
    sys::logEvent(sys::EventLevel::Warning, {"101", "7"}, "Falha\nna etiqueta: password=abc");
    // With no pair given, lote and seq are written as a dash.
    sys::logEvent(sys::EventLevel::Info, {}, "CONFIRMADO!");

    char dia[16];
    // The file is named after the local calendar day, hence localtime and not gmtime.
    const std::time_t agora = std::time(nullptr);
    std::strftime(dia, sizeof dia, "%Y-%m-%d", std::localtime(&agora));
    std::ifstream in(pasta / (std::string("controlpoint_") + dia + ".log"));
    ASSERT_TRUE(in) << "one file for the day";
    const std::string texto((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(
        texto.find(
            " [warning] estacao=BALANCA-3 lote=101 seq=7 | Falha na etiqueta: password=****\n"),
        std::string::npos)
        << texto;
    EXPECT_NE(texto.find(" [info] estacao=BALANCA-3 lote=- seq=- | CONFIRMADO!\n"),
              std::string::npos)
        << texto;
    EXPECT_EQ(texto.find("abc"), std::string::npos);

    // A huge message is cut in the line, its secrets masked all the same.
    sys::logEvent(sys::EventLevel::Warning, {},
                  "resposta: " + std::string(1 << 20, 'r') + " token=fim");
    // A new stream reads the file from its start; the last line it yields is the event just
    // written.
    std::ifstream de_novo(pasta / (std::string("controlpoint_") + dia + ".log"));
    std::string linha, ultima;
    while (std::getline(de_novo, linha)) ultima = linha;
    // A message of 1 MiB must shrink to a line below 8 KiB, with a note of the bytes cut.
    EXPECT_LT(ultima.size(), 8192u);
    EXPECT_NE(ultima.find(" bytes cortados]"), std::string::npos)
        << ultima.substr(ultima.size() - 80);
    ::unsetenv("CONTROLPOINT_LOG_DIR");
    std::filesystem::remove_all(pasta);
}

// Two stations of one machine (--station): each reads its own settings file before
// the plant's, and keeps its module folder and its log apart.
TEST(EstacaoPropria, HasItsOwnSettingsFolderAndLog) {
    namespace fs = std::filesystem;
    const fs::path pasta = fs::temp_directory_path() / ("cp-estacao-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // first setting is read.
    std::ofstream(pasta / "controlpoint.conf")
        << "role_password = da-planta\nleather_port = /planta/couro.prn\n";
    std::ofstream(pasta / "controlpoint-linha2.conf") << "leather_port = /linha2/couro.prn\n";
    ::setenv("CONTROLPOINT_SETTINGS", (pasta / "controlpoint.conf").c_str(), 1);
    ::unsetenv("CONTROLPOINT_LOG_DIR");
    EXPECT_EQ(sys::setting("leather_port"), "/planta/couro.prn") << "no station: the plant's file";
    // Taken before useStation, because afterwards both functions answer with the station's own
    // folders.
    const fs::path pastaComum = sys::moduleFolder(), registroComum = sys::logFolder();

    // Both names must be refused: the first holds a blank, the second has 18 characters where a
    // station name may have 15. The calls come before the valid one, so the checks below also show
    // that a refused name left nothing behind.
    EXPECT_THROW(sys::useStation("LINHA 2"), std::invalid_argument);
    EXPECT_THROW(sys::useStation("ESTACAO-DA-LINHA-2"), std::invalid_argument);
    sys::useStation("linha2");
    EXPECT_EQ(sys::stationName(), "LINHA2");
    EXPECT_STREQ(std::getenv("ClientName"), "LINHA2") << "the name it is looked up by";
    EXPECT_EQ(sys::settingsFile(), (pasta / "controlpoint-linha2.conf").string());
    // Both files hold leather_port and the station's own wins; role_password is only in the
    // plant's file and is still found.
    EXPECT_EQ(sys::setting("leather_port"), "/linha2/couro.prn");
    EXPECT_EQ(sys::setting("role_password"), "da-planta")
        << "what the station's file lacks comes from the plant's";
    EXPECT_EQ(sys::settingOrigin("role_password"),
              "arquivo de configurações " + (pasta / "controlpoint.conf").string());
    EXPECT_EQ(sys::moduleFolder().filename().string(), pastaComum.filename().string() + "-LINHA2");
    EXPECT_EQ(sys::logFolder(), registroComum / "LINHA2");
    // Written to the station's file, after the line already there, and not to the plant's.
    sys::writeSetting("port_tsprn", "cups");
    std::ifstream propria(pasta / "controlpoint-linha2.conf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(propria), {}),
              "leather_port = /linha2/couro.prn\nport_tsprn = cups\n");

    // The station is still in force here, so this removes the folder ending in -LINHA2 and not the
    // common one.
    fs::remove_all(sys::moduleFolder());
    ::unsetenv("CONTROLPOINT_STATION");
    ::unsetenv("ClientName");
    ::unsetenv("CONTROLPOINT_SETTINGS");
    fs::remove_all(pasta);
}

// The settings file is read once and again only when it changes: an edit is seen at the
// next read, however quick, and also when its modification time was set back.
TEST(Configuracoes, AnEditIsSeenAtTheNextRead) {
    namespace fs = std::filesystem;
    const fs::path arquivo =
        fs::temp_directory_path() / ("cp-configuracoes-" + std::to_string(::getpid()) + ".conf");
    ::setenv("CONTROLPOINT_SETTINGS", arquivo.c_str(), 1);
    auto escreve = [&](const char* texto, bool antigo) {
        std::ofstream(arquivo) << texto;  // in place: the same file, the same size
        if (!antigo) return;
        const timespec horas[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, arquivo.c_str(), horas, 0), 0);
    };
    for (const bool antigo : {false, true}) {
        SCOPED_TRACE(antigo ? "times set back an hour" : "just written");
        escreve("label_attempts = 1\n", antigo);
        EXPECT_EQ(sys::setting("label_attempts"), "1");
        EXPECT_EQ(sys::setting("label_attempts"), "1");
        escreve("label_attempts = 2\n", antigo);
        EXPECT_EQ(sys::setting("label_attempts"), "2");
        fs::remove(arquivo);
        EXPECT_EQ(sys::setting("label_attempts"), std::nullopt) << "a removed file sets nothing";
    }
    ::unsetenv("CONTROLPOINT_SETTINGS");
}

// A log folder on a disk that is full or mounted read-only is said before the shift
// starts, not found empty afterwards. The disks are small memory file systems mounted
// for the test (root only).
TEST(PastaDoRegistro, AFullOrReadOnlyDiskIsSaidAtStartUp) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
    struct Caso {
        const char* nome;
        const char* opcoes;
        bool enche;
        const char* esperado;
    };
    const Caso casos[] = {
        {"full", "size=64k", true, "disco cheio"},
        {"read-only", "ro,size=64k", false, "somente para leitura"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::filesystem::path disco =
            std::filesystem::temp_directory_path() /
            ("cp-disco-" + std::string(c.nome) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(disco);
        const std::string monta =
            "mount -t tmpfs -o " + std::string(c.opcoes) + " tmpfs '" + disco.string() + "'";
        if (std::system(monta.c_str()) != 0) {
            std::filesystem::remove(disco);
            GTEST_SKIP() << "this machine cannot mount a memory file system";
        }
        if (c.enche) {
            std::ofstream cheio(disco / "enche.bin", std::ios::binary);
            const std::string bloco(4096, 'x');
            for (int i = 0; i < 64 && cheio.write(bloco.data(), 4096); ++i) {
            }
        }
        ::setenv("CONTROLPOINT_LOG_DIR", disco.c_str(), 1);
        const std::string problema = sys::logFolderProblem();
        ::unsetenv("CONTROLPOINT_LOG_DIR");
        std::system(("umount '" + disco.string() + "'").c_str());
        std::filesystem::remove_all(disco);
        EXPECT_NE(problema.find(c.esperado), std::string::npos) << problema;
        EXPECT_NE(problema.find(disco.string()), std::string::npos) << "the folder is named";
    }
}

}  // namespace
