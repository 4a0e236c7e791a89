#include <cstdlib>

#include <QCheckBox>
#include <QLineEdit>

#include <httplib.h>

#include "control/FleetSession.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ShopFloorDialog.h"

namespace {

using namespace ui_test;

TEST(ShopFloorDialog, SwitchesThePageAndMqttAndSaysWhatCameOfIt)
{
    ensureApplication();
    unsetenv("HOOPWATCH_WEB_TOKEN");
    TempConfig temp;
    temp.writeMachines({"127.0.0.61"});
    const LinkSettings settings = temp.settings();
    LinkState state;
    FleetSession fleet(settings, state, FleetSettings{});
    fleet.loadMachines();
    ShopFloorService service(nullptr, fleet);

    struct Case
    {
        int language;
        bool web;
        const char* listen;
        bool mqtt;
        const char* url;
        bool runs;
        const char* status; // the start of the status line
    };
    const Case cases[] = {
        {2, true, "127.0.0.1:0", false, "", true, "Web page: http://127.0.0.1:"},
        {1, true, "127.0.0.1:0", false, "", true, "网页看板: http://127.0.0.1:"},
        {2, true, "127.0.0.2:0", false, "", false, "The web page cannot start: no token"},
        {1, true, "127.0.0.1", false, "", false, "网页看板无法启动: the address must be"},
        {2, false, "", true, "mqtt://shop:secret@127.0.0.1", false, "MQTT cannot start: credentials"},
        {1, false, "", true, "http://127.0.0.1", false, "MQTT无法启动: the broker's address"},
        {2, false, "", false, "", true, "The web page and MQTT are off"},
    };
    for (const Case& c : cases) {
        ShopFloorDialog dialog(nullptr, service, c.language);
        dialog.findChild<QCheckBox*>("shopWebEnabled")->setChecked(c.web);
        dialog.findChild<QLineEdit*>("shopListen")->setText(c.listen);
        dialog.findChild<QCheckBox*>("shopMqttEnabled")->setChecked(c.mqtt);
        dialog.findChild<QLineEdit*>("shopMqttUrl")->setText(c.url);
        EXPECT_EQ(dialog.applyFields(), c.runs) << c.status;
        EXPECT_TRUE(dialog.statusText().startsWith(QString::fromUtf8(c.status)))
            << dialog.statusText().toStdString();
        if (c.runs && c.web) {
            const std::string address = *service.outcome().webAddress;
            const auto colon = address.rfind(':');
            httplib::Client client("127.0.0.1", std::stoi(address.substr(colon + 1)));
            const auto answer = client.Get("/machines.json");
            ASSERT_TRUE(answer);
            EXPECT_NE(answer->body.find("\"address\":\"127.0.0.61\""), std::string::npos);
        }
    }
    EXPECT_FALSE(service.outcome().webAddress);
}

} // namespace
