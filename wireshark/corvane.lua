-- Wireshark dissector for the reports of the Corvane command station (USB HID, vendor 0x16D0,
-- product 0x05C2): the station's own commands and replies, the frames it relays to the wired Tavik
-- and the commands it relays by radio to wireless handhelds.
--
-- Wireshark loads it from its Lua plugin folders (Help > About Wireshark > Folders, or
-- `tshark -G folders`), or for one run with `-X lua_script:corvane.lua`. It attaches to the device
-- whose device descriptor the capture holds (as `corvane --trace` captures and captures of the bus
-- from the plug-in on do), and otherwise recognises the reports by their shape.
--
-- Reading `tshark -2` or Wireshark's packet details, a command names the frames that answered it and
-- every answer the command it answers. The pieces of a Tavik flash segment are put together again:
-- each piece shows its bytes decoded, the commit shows the whole segment and whether its checksum is
-- right. Whatever a capture holds, a report that does not fit its command is marked as malformed.

local corvane = Proto("corvane", "Corvane command station")

local band, bxor, bnot, rshift = bit32.band, bit32.bxor, bit32.bnot, bit32.rshift

local kVendorProduct = 0x16d005c2
local kReportSize = 64
-- The wireless module's record claims 66 data bytes, four more than a report holds; the station
-- sends it so and the program takes it so.
local kWirelessModuleHeader = 0x20
local kWirelessModuleLength = 68

-- The names `corvane -vvv` prints for each header byte (update/reports/report_names.cpp); the tests
-- compare the two for every header byte.
local report_names = {
  [0x01] = "Identify",
  [0x02] = "Reset",
  [0x03] = "WirelessRequest",
  [0x04] = "WirelessAcknowledge",
  [0x05] = "WirelessAnswer",
  [0x06] = "WirelessCompletion",
  [0x10] = "ReadSerialNumber",
  [0x11] = "WriteSerialNumber",
  [0x12] = "ReadSettings",
  [0x13] = "WriteSettings",
  [0x14] = "ReadSecurity",
  [0x15] = "WriteSecurity",
  [0x16] = "ReadDCCSettings",
  [0x17] = "WriteDCCSettings",
  [0x20] = "GetWirelessModuleVersion",
  [0x41] = "TavikTunnel",
  [0x50] = "SetAutoInformFlags",
  [0x51] = "GetAutoInformFlags",
  [0x80] = "RMBusData",
  [0x81] = "RMBusGetData",
  [0x82] = "RMBusProgramModule",
  [0x84] = "SystemState",
  [0x85] = "SystemStateRequest",
  [0x86] = "NetworkChildren",
  [0x87] = "NetworkChildrenRequest",
  [0x88] = "RailCom",
  [0x89] = "RailComRequest",
  [0xF8] = "SectorInfo",
  [0xF9] = "SectorErase",
  [0xFA] = "ReadData",
  [0xFB] = "WriteData",
  [0xFC] = "Start",
  [0xFD] = "FinishProgram",
}
local kUnnamed = "?"

-- The reply headers a command waits for. Commands missing here are not answered.
local awaited_replies = {
  [0x01] = {0x01}, [0x02] = {0x02}, [0x03] = {0x04, 0x06, 0x05}, [0x10] = {0x10}, [0x12] = {0x12},
  [0x14] = {0x14}, [0x16] = {0x16}, [0x20] = {0x20}, [0x41] = {0x41}, [0x51] = {0x51},
  [0x85] = {0x84}, [0x87] = {0x86}, [0x89] = {0x88}, [0xF8] = {0xF8}, [0xF9] = {0xF9},
  [0xFA] = {0xFA}, [0xFB] = {0xFB}, [0xFC] = {0xFC}, [0xFD] = {0xFD},
}
-- Headers only the station sends, and headers only the host sends; the rest go both ways. A report
-- going the other way is not taken for the Corvane's by its shape.
local station_only = {[0x04] = true, [0x05] = true, [0x06] = true, [0x80] = true, [0x84] = true, [0x86] = true,
  [0x88] = true}
local host_only = {[0x03] = true, [0x11] = true, [0x13] = true, [0x15] = true, [0x17] = true, [0x50] = true,
  [0x81] = true, [0x82] = true, [0x85] = true, [0x87] = true, [0x89] = true}

-- Sub-commands of the frames for the Tavik (the first data byte of a TVX frame).
local kTvxSendData, kTvxWriteData, kTvxInitData, kTvxGetVersionInfo = 0xD2, 0xD3, 0xD1, 0x0B
local tvx_names = {
  [0x00] = "TVX_ExitTestMode",
  [0x01] = "TVX_EnterTestMode",
  [0x09] = "TVX_ResetCPU",
  [0x0B] = "TVX_GetVersionInfo",
  [0xD0] = "TVX_EnterBootMode",
  [0xD1] = "TVX_InitData",
  [0xD2] = "TVX_SendData",
  [0xD3] = "TVX_WriteData",
  [0xD4] = "TVX_ExitBootMode",
}
local kSegmentSize = 128

-- Commands of wireless handhelds, carried in the radio tunnel.
local handheld_names = {
  [0xE0] = "TVA_TestMode",
  [0xE1] = "TVA_TestVersion",
  [0xE2] = "TVA_TestSymbol",
  [0xE3] = "TVA_TestSymbols",
  [0xE4] = "TVA_TestReadEEProm",
  [0xE5] = "TVA_TestWriteEEProm",
  [0xE6] = "TVA_TestState",
  [0xE7] = "TVA_TestBrightnessContrast",
  [0xF0] = "TVABL_GetInfo",
  [0xF1] = "TVABL_EraseSector",
  [0xF2] = "TVABL_VerifySector",
  [0xF3] = "TVABL_SectorEmpty",
  [0xF4] = "TVABL_PutData",
  [0xF5] = "TVABL_GetData",
  [0xF6] = "TVABL_LockUI",
  [0xF7] = "TVABL_ResetCPU",
  [0xF8] = "TVA_ReadMACAddr",
  [0xF9] = "TVA_WriteMACAddr",
}

---------------------------------------------------------------------------------------------------
-- Fields

local F = {}
local function field(name, f)
  F[name] = f
  return f
end
local function u8(name, abbrev, label, vs, display) return field(name, ProtoField.uint8("corvane." .. abbrev, label, display or base.DEC, vs)) end
local function u16(name, abbrev, label, display) return field(name, ProtoField.uint16("corvane." .. abbrev, label, display or base.DEC)) end
local function i16(name, abbrev, label) return field(name, ProtoField.int16("corvane." .. abbrev, label, base.DEC)) end
local function u32(name, abbrev, label, display) return field(name, ProtoField.uint32("corvane." .. abbrev, label, display or base.DEC)) end
local function bytes(name, abbrev, label) return field(name, ProtoField.bytes("corvane." .. abbrev, label)) end
local function text(name, abbrev, label) return field(name, ProtoField.string("corvane." .. abbrev, label)) end
local function frame(name, abbrev, label, kind) return field(name, ProtoField.framenum("corvane." .. abbrev, label, base.NONE, kind)) end

local boolean_values = {[0] = "False", [1] = "True"}
local check_values = {[0] = "Bad", [1] = "Good", [2] = "Unverified"}
local kBad, kGood, kUnverified = 0, 1, 2

u8("length", "length", "Length", nil)
u8("header", "header", "Header", report_names, base.HEX)
text("command", "command", "Command")
bytes("data", "data", "Data")
bytes("padding", "padding", "Padding")
bytes("no_meaning", "no_meaning", "Bytes of no meaning")
frame("response_in", "response_in", "Response in", frametype.RESPONSE)
frame("accepted_in", "accepted_in", "Accepted in", frametype.ACK)
frame("completion_in", "completion_in", "Completion in", frametype.RESPONSE)
frame("request_in", "request_in", "Request in", frametype.REQUEST)
u8("result", "result", "Result", {[0] = "Refused", [1] = "Done"})

-- Identification
u8("mode", "identify.mode", "Mode", {[0] = "dmUnknown", [1] = "dmBootLoader", [2] = "dmProgram"})
field("firmware_valid", ProtoField.bool("corvane.identify.firmware_valid", "Firmware valid", 8, {"Yes", "No"}, 0xFF))
u32("bootloader_version", "identify.bootloader_version", "Bootloader version")
u32("firmware_version", "identify.firmware_version", "Firmware version")
text("manufacturer", "identify.manufacturer", "Manufacturer")
text("description", "identify.description", "Description")

-- Station bootloader
u8("clear_code", "reset.clear_code", "Clear code", {[0x00] = "Keep the firmware-valid mark", [0xCF] = "Clear the firmware-valid mark"}, base.HEX)
u8("sector_index", "sector.index", "Sector index", {[0xFF] = "EEPROM"})
u8("sector_flags", "sector.flags", "Flags", nil, base.HEX)
field("flag_readable", ProtoField.bool("corvane.sector.readable", "Readable", 8, nil, 0x01))
field("flag_writeable", ProtoField.bool("corvane.sector.writeable", "Writeable", 8, nil, 0x02))
field("flag_eraseable", ProtoField.bool("corvane.sector.eraseable", "Eraseable", 8, nil, 0x04))
field("flag_erased", ProtoField.bool("corvane.sector.erased", "Erased", 8, nil, 0x08))
field("flag_valid", ProtoField.bool("corvane.sector.valid", "Valid", 8, nil, 0x80))
u32("sector_number", "sector.number", "SectorNumber")
u32("sector_address", "sector.address", "SectorAdress", base.HEX)
u32("sector_size", "sector.size", "SectorSize", base.HEX)
u8("count", "memory.count", "Count")
u8("reserved", "memory.reserved", "Reserved", nil, base.HEX)
u32("address", "memory.address", "Address", base.HEX)
bytes("memory_data", "memory.data", "Bytes")
u8("not_evaluated", "memory.not_evaluated", "Not evaluated", nil, base.HEX)
u8("written", "memory.written", "Bytes written")

-- Settings and status
u32("serial_number", "serial_number", "SerialNumber")
u32("auto_inform", "auto_inform.flags", "AutoInformFlags", base.HEX)
field("auto_inform_update", ProtoField.bool("corvane.auto_inform.update", "Bit 3 (set for an update)", 32, nil, 0x8))
u8("rm_group", "rmbus.group_address", "GroupAddress")
u8("rm_module", "rmbus.module_address", "ModuleAddress")

local settings = {
  {u8("s_speed", "settings.DefaultSpeedSteps", "DefaultSpeedSteps", {[0] = "ss14", [1] = "ss28", [2] = "ss128"}), 1},
  {u8("s_railcom", "settings.EnableRailCom", "EnableRailCom", boolean_values), 1},
  {u8("s_bitmodify", "settings.EnableBitModifyOnLongAddress", "EnableBitModifyOnLongAddress", boolean_values), 1},
  {u8("s_keystop", "settings.KeyStopMode", "KeyStopMode", {[0] = "ksmTrackPowerToggle", [1] = "ksmEmergencyStopToggle"}), 1},
  {u8("s_programming", "settings.ProgrammingType", "ProgrammingType", {[0] = "ptNothing", [1] = "ptBitOnly", [2] = "ptByteOnly", [3] = "ptBoth"}), 1},
  {u8("s_lostmode", "settings.WirelessLostMode", "WirelessLostMode", {[0] = "wlmTrackPowerOff", [1] = "wlmEmergencyStop", [2] = "wlmNothing"}), 1},
  {u8("s_losttime", "settings.WirelessLostTime", "WirelessLostTime"), 1},
  {u8("s_channels", "settings.ChannelCount", "ChannelCount"), 1},
  {bytes("s_reserved", "settings.Reserved", "Reserved"), 8},
}
local dcc_settings = {
  {u8("d_startup", "dcc.StartupResetPackageCount", "StartupResetPackageCount"), 1},
  {u8("d_continue", "dcc.ContinueResetPackageCount", "ContinueResetPackageCount"), 1},
  {u8("d_program", "dcc.ProgramPackageCount", "ProgramPackageCount"), 1},
  {u8("d_verify", "dcc.BitVerifyToOne", "BitVerifyToOne", boolean_values), 1},
  {u8("d_extinc", "dcc.ExternalSCDIncrement", "ExternalSCDIncrement"), 1},
  {u8("d_intinc", "dcc.InternalSCDIncrement", "InternalSCDIncrement"), 1},
  {u16("d_extlimit", "dcc.ExternalSCDLimit", "ExternalSCDLimit"), 2},
  {u16("d_intlimit", "dcc.InternalSCDLimit", "InternalSCDLimit"), 2},
  {u16("d_proglimit", "dcc.ProgrammingSCDLimit", "ProgrammingSCDLimit"), 2},
}
local security = {
  {u16("sec_maxtemp", "security.MaxWorkingTemperature", "MaxWorkingTemperature"), 2},
  {u16("sec_cooling", "security.CoolingTemperature", "CoolingTemperature"), 2},
  {u16("sec_current", "security.HighCurrentLimit", "HighCurrentLimit"), 2},
  {u8("sec_production", "security.UseForProduction", "UseForProduction", boolean_values), 1},
  {u8("sec_code", "security.Code", "Code", nil, base.HEX), 1},
}
local system_state = {
  {i16("st_current", "system_state.Current", "Current"), 2},
  {i16("st_filtered", "system_state.FilteredCurrent", "FilteredCurrent"), 2},
  {i16("st_temperature", "system_state.Temperature", "Temperature"), 2},
  {u8("st_state", "system_state.CentralState", "CentralState", nil, base.HEX), 1},
  {u8("st_stateex", "system_state.CentralStateEx", "CentralStateEx", nil, base.HEX), 1},
  {u8("st_xbus", "system_state.LastXBusAddress", "LastXBusAddress"), 1},
  {u8("st_rssi", "system_state.LastRSSI", "LastRSSI"), 1},
  {u8("st_lqi", "system_state.LastLQI", "LastLQI"), 1},
  {u8("st_channel", "system_state.ActiveChannel", "ActiveChannel"), 1},
  {u16("st_network", "system_state.LastNetworkAddress", "LastNetworkAddress", base.HEX), 2},
}
local railcom = {
  {u8("rc_state", "railcom.State", "State", nil, base.HEX), 1},
  {u8("rc_reserved", "railcom.Reserved", "Reserved", nil, base.HEX), 1},
  {u16("rc_address", "railcom.Address", "Address"), 2},
  {u8("rc_temperature", "railcom.Temperature", "Temperature"), 1},
  {u8("rc_speed", "railcom.Speed", "Speed"), 1},
}
u8("children_count", "network_children.Count", "Count")
u16("child_address", "network_children.NetworkAddress", "NetworkAddress", base.HEX)
u16("module_version", "wireless_module.Version", "Version", base.HEX)
text("module_name", "wireless_module.Name", "Name")

-- Tavik tunnel
u8("acceptance", "tvx.acceptance", "Acceptance", {[0] = "Taken"}, base.HEX)
u8("tvx_header", "tvx.header", "TVX header", nil, base.HEX)
u8("tvx_count", "tvx.count", "Data bytes")
u8("tvx_subcommand", "tvx.subcommand", "Sub-command", tvx_names, base.HEX)
text("tvx_name", "tvx.name", "Sub-command name")
u8("tvx_parameter", "tvx.parameter", "Parameter", nil, base.HEX)
bytes("tvx_reply_data", "tvx.reply_data", "Reply data")
u8("tvx_check", "tvx.check", "Check byte", nil, base.HEX)
u8("tvx_check_status", "tvx.check.status", "Check byte status", check_values)
u8("tvx_check_expected", "tvx.check.expected", "Check byte expected", nil, base.HEX)
u8("xbus_version", "tvx.xbus_version", "XBusVersion")
u8("xbus_subversion", "tvx.xbus_subversion", "XBusSubVersion")
u16("software_version", "tvx.software_version", "SoftwareVersion", base.HEX)
bytes("encoded", "tvx.encoded", "Encoded bytes")
bytes("decoded", "tvx.decoded", "Decoded bytes")
u8("block_offset", "tvx.block_offset", "Offset in the segment")
u8("segment", "tvx.segment", "Segment")
u8("block_checksum", "tvx.block_checksum", "Block checksum", nil, base.HEX)
u8("block_checksum_status", "tvx.block_checksum.status", "Block checksum status", check_values)
u8("block_checksum_computed", "tvx.block_checksum.computed", "Block checksum computed", nil, base.HEX)
bytes("block", "tvx.block", "Segment data")
frame("commit_in", "tvx.commit_in", "Committed in", frametype.NONE)

-- Wireless tunnel
u16("network_address", "wireless.network_address", "NetworkAddress", base.DEC_HEX)
u8("handheld_header", "wireless.header", "Handheld command", handheld_names, base.HEX)
text("handheld_name", "wireless.name", "Handheld command name")
u8("tunnel_status", "wireless.status", "Status", {[1] = "Accepted"})
u16("mac", "handheld.mac", "MACAddr", base.HEX)
u32("hh_address", "handheld.address", "Adress", base.HEX)
u8("hh_count", "handheld.count", "Count")
u8("hh_mode", "handheld.mode", "Mode", {[0] = "Write", [2] = "Write and echo"})
bytes("hh_data", "handheld.data", "Data")
bytes("hh_xor_checks", "handheld.xor_checks", "XOR checks of pages 0 to 15")
bytes("hh_sum_checks", "handheld.sum_checks", "Sum checks of pages 0 to 15")
u8("hh_error_page", "handheld.error_page", "ErrorPage", nil, base.HEX)
u8("hh_empty", "handheld.empty", "State", {[1] = "Empty"})
u8("hh_lock_time", "handheld.lock_time", "LockTime")
u8("hh_reset_code", "handheld.reset_code", "Reset code", {[0x00] = "Keep the EEPROM", [0xEE] = "Reset the EEPROM too"}, base.HEX)
u8("hh_test_mode", "handheld.test_mode", "EnableTestMode", boolean_values)
u8("hh_display_mask", "handheld.display_mask", "DisplayMask", nil, base.HEX)
u8("hh_symbol_index", "handheld.symbol_index", "SymbolIndex")
u8("hh_symbol_state", "handheld.symbol_state", "SymbolState", boolean_values)
u8("hh_group_index", "handheld.group_index", "GroupIndex")
u8("hh_group_state", "handheld.group_state", "GroupState", nil, base.HEX)
u8("hh_brightness", "handheld.brightness", "Brightness")
u8("hh_contrast", "handheld.contrast", "Contrast")
u16("hh_eeprom_offset", "handheld.eeprom_offset", "Offset", base.HEX)
bytes("hh_eeprom_data", "handheld.eeprom_data", "EEPROM bytes")
local flash_info = {
  {u32("fi_total", "flash_info.TotalSize", "TotalSize", base.HEX), 4},
  {u32("fi_offset", "flash_info.ResourceOffset", "ResourceOffset", base.HEX), 4},
  {u8("fi_valid", "flash_info.Valid", "Valid"), 1},
}
local test_version = {
  {u32("tv_resource", "test_version.ResourceVersion", "ResourceVersion", base.HEX), 4},
  {u32("tv_required", "test_version.ResourceRequiredVersion", "ResourceRequiredVersion", base.HEX), 4},
  {u32("tv_total", "test_version.SPIFlashTotalSize", "SPIFlashTotalSize", base.HEX), 4},
  {u32("tv_offset", "test_version.SPIFlashResourceOffset", "SPIFlashResourceOffset", base.HEX), 4},
  {u32("tv_cpu", "test_version.CPUType", "CPUType", base.HEX), 4},
  {u16("tv_software", "test_version.SoftwareVersion", "SoftwareVersion", base.HEX), 2},
}
local test_state = {
  {u16("ts_position_adc", "test_state.ADC_PositionValue", "ADC_PositionValue"), 2},
  {u16("ts_battery_adc", "test_state.ADC_BatteryValue", "ADC_BatteryValue"), 2},
  {u16("ts_numbers", "test_state.NumberButtonState", "NumberButtonState", base.HEX), 2},
  {u8("ts_functions", "test_state.FunctionButtonState", "FunctionButtonState", nil, base.HEX), 1},
  {u8("ts_position", "test_state.Position", "Position"), 1},
  {u8("ts_lqi", "test_state.LQI", "LQI"), 1},
  {u8("ts_rssi", "test_state.RSSI", "RSSI"), 1},
}

local field_list = {}
for _, f in pairs(F) do field_list[#field_list + 1] = f end
corvane.fields = field_list

local E = {
  malformed = ProtoExpert.new("corvane.malformed", "Malformed report", expert.group.MALFORMED, expert.severity.ERROR),
  bad_check = ProtoExpert.new("corvane.bad_check", "Wrong TVX check byte", expert.group.CHECKSUM, expert.severity.ERROR),
  bad_block = ProtoExpert.new("corvane.bad_block_checksum", "Wrong block checksum", expert.group.CHECKSUM, expert.severity.ERROR),
  block = ProtoExpert.new("corvane.block_incomplete", "Segment not whole in this capture", expert.group.SEQUENCE, expert.severity.WARN),
  refused = ProtoExpert.new("corvane.refused", "Refused", expert.group.RESPONSE_CODE, expert.severity.WARN),
  unknown = ProtoExpert.new("corvane.unknown_header", "No command uses this header", expert.group.UNDECODED, expert.severity.WARN),
  oversize = ProtoExpert.new("corvane.record_cut", "Record longer than a report", expert.group.PROTOCOL, expert.severity.NOTE),
}
corvane.experts = {E.malformed, E.bad_check, E.bad_block, E.block, E.refused, E.unknown, E.oversize}

-- The USB dissector names the ends of a transfer "host" and bus.device.endpoint. Field extractors
-- would not do: they are empty while the first pass builds no tree.
local function usb_ends(pinfo)
  local source, destination = tostring(pinfo.src), tostring(pinfo.dst)
  if destination == "host" then return source, true end
  if source == "host" then return destination, false end
  return nil, nil
end

---------------------------------------------------------------------------------------------------
-- What the first pass learns: which frames answer which, and the segments' pieces. Keyed by frame
-- number, so that any later dissection of a frame shows the same.

local frames = {}   -- frame number -> what is known of it
local devices = {}  -- "bus.device" -> replies awaited and the segment being written

function corvane.init()
  frames = {}
  devices = {}
end

local function known(number)
  local entry = frames[number]
  if not entry then
    entry = {}
    frames[number] = entry
  end
  return entry
end

local function hex(list, first, last)
  local parts = {}
  for i = first, last do parts[#parts + 1] = string.format("%02X", list[i]) end
  return table.concat(parts)
end

---------------------------------------------------------------------------------------------------
-- Decoding helpers. Every reader checks the bounds first: a short report gets an expert item, never
-- a Lua error.

-- The report's data: tvb offsets from `first` up to, not including, `limit`.
local Data = {}
Data.__index = Data

local function new_data(tvb, tree, pinfo, first, limit)
  return setmetatable({tvb = tvb, tree = tree, pinfo = pinfo, pos = first, limit = limit, short = false}, Data)
end

function Data:left() return self.limit - self.pos end

function Data:malformed(item, text)
  (item or self.tree):add_proto_expert_info(E.malformed, text)
end

-- Adds one field of `size` bytes (little-endian unless `big`); nil when the data end before it.
function Data:add(f, size, big, tree)
  tree = tree or self.tree
  if self:left() < size then
    if not self.short then
      self.short = true
      self:malformed(tree, string.format("Data end %d bytes too early", size - self:left()))
    end
    return nil
  end
  local range = self.tvb(self.pos, size)
  self.pos = self.pos + size
  if big then return tree:add(f, range), range end
  return tree:add_le(f, range), range
end

function Data:value(size, big)
  local range = self.tvb(self.pos, size)
  if big or size == 1 then return range:uint() end
  return range:le_uint()
end

function Data:peek(offset)
  return self.tvb(self.pos + offset, 1):uint()
end

-- A record's own subtree, over the bytes left.
function Data:subtree(label)
  if self:left() <= 0 then return self.tree end
  return self.tree:add(self.tvb(self.pos, self:left()), label)
end

function Data:record(layout, tree)
  for _, entry in ipairs(layout) do
    if not self:add(entry[1], entry[2], false, tree) then return false end
  end
  return true
end

-- Whatever is left: bytes a well-formed report does not have.
function Data:rest(f, note)
  if self:left() > 0 then
    local item = self.tree:add(f or F.no_meaning, self.tvb(self.pos, self:left()))
    if note then self:malformed(item, note) end
    self.pos = self.limit
  end
end

-- The bytes left, as far as the data go and at most `size`.
function Data:take(f, size, tree)
  size = math.min(size, self:left())
  if size <= 0 then return nil end
  local range = self.tvb(self.pos, size)
  self.pos = self.pos + size
  return (tree or self.tree):add(f, range), range
end

-- A UTF-16LE text up to its zero character.
function Data:utf16z(f)
  local start = self.pos
  while self:left() >= 2 and self.tvb(self.pos, 2):le_uint() ~= 0 do self.pos = self.pos + 2 end
  local length = self.pos - start
  local terminated = self:left() >= 2
  local value = length > 0 and self.tvb(start, length):string(ENC_UTF_16 + ENC_LITTLE_ENDIAN) or ""
  local covered = length + (terminated and 2 or 0)
  local item = covered > 0 and self.tree:add(f, self.tvb(start, covered), value) or nil
  if terminated then
    self.pos = self.pos + 2
  else
    self:malformed(item, "Text without its zero character")
    self:rest()
  end
  return value
end

local function version_text(version)
  return string.format("V%X.%02X", rshift(version, 8), band(version, 0xFF))
end

---------------------------------------------------------------------------------------------------
-- The Tavik's frames

local function tvx_check(tvb, first, count)
  local check = 0
  for i = 0, count - 1 do check = bxor(check, tvb(first + i, 1):uint()) end
  return check
end

-- Pieces of a segment, in the first pass: kept per device until the commit. `first` and `count`: the
-- bytes behind the sub-command.
local function learn_tvx_request(state, number, subcommand, data_tvb, first, count)
  if subcommand == kTvxInitData then
    state.block = {decoded = {}, pieces = {}}
  elseif subcommand == kTvxSendData then
    local entry = known(number)
    local block = state.block
    if not block then
      entry.piece = {orphan = true}
      return
    end
    local offset = #block.decoded
    if offset + count > kSegmentSize then
      entry.piece = {beyond = true}
      return
    end
    -- Byte 0 goes as it is, every later one as NOT (previous XOR this): the previous byte decoded
    -- gives this one back, across pieces too.
    for i = 0, count - 1 do
      local encoded = data_tvb(first + i, 1):uint()
      local index = #block.decoded
      block.decoded[index + 1] = index == 0 and encoded or band(bnot(bxor(encoded, block.decoded[index])), 0xFF)
    end
    entry.piece = {offset = offset, decoded = count > 0 and hex(block.decoded, offset + 1, offset + count) or ""}
    block.pieces[#block.pieces + 1] = number
  elseif subcommand == kTvxWriteData and count >= 1 then
    local entry = known(number)
    local segment = data_tvb(first, 1):uint()
    local block = state.block
    state.block = nil
    if not block then
      entry.block = {size = 0}
      return
    end
    local computed = 0
    for _, byte in ipairs(block.decoded) do computed = bxor(computed, byte) end
    entry.block = {size = #block.decoded, computed = computed,
                   decoded = #block.decoded > 0 and hex(block.decoded, 1, #block.decoded) or ""}
    for _, piece in ipairs(block.pieces) do
      frames[piece].piece.segment = segment
      frames[piece].piece.commit = number
    end
  end
end

-- A piece's place in its segment, and its bytes decoded. Returns the info column's words for it,
-- empty where the capture does not place it.
local function show_tvx_piece(tree, entry)
  local piece = entry and entry.piece
  if not piece or piece.orphan then
    tree:add_proto_expert_info(E.block, "No TVX_InitData opened this segment in the capture")
    return ""
  end
  if piece.beyond then
    tree:add_proto_expert_info(E.block, string.format("Beyond the segment's %d bytes", kSegmentSize))
    return ""
  end
  if piece.segment then
    tree:add(F.segment, piece.segment):set_generated()
    tree:add(F.commit_in, piece.commit):set_generated()
  end
  tree:add(F.block_offset, piece.offset):set_generated()
  if #piece.decoded > 0 then
    local decoded = ByteArray.new(piece.decoded):tvb("Decoded piece")
    tree:add(F.decoded, decoded()):set_generated()
  end
  local where = string.format("bytes %d-%d", piece.offset, piece.offset + #piece.decoded / 2 - 1)
  if piece.segment then return string.format(" segment %d %s", piece.segment, where) end
  return " " .. where
end

local function show_tvx_commit(tree, entry, checksum)
  local block = entry and entry.block
  if not block or block.size ~= kSegmentSize then
    local size = block and block.size or 0
    tree:add(F.block_checksum_status, kUnverified):set_generated()
    tree:add_proto_expert_info(E.block, string.format("%d of the segment's %d bytes are in this capture", size, kSegmentSize))
    return
  end
  local data = ByteArray.new(block.decoded):tvb("Segment data")
  tree:add(F.block, data()):set_generated()
  tree:add(F.block_checksum_computed, block.computed):set_generated()
  local status = tree:add(F.block_checksum_status, block.computed == checksum and kGood or kBad)
  status:set_generated()
  if block.computed ~= checksum then
    status:add_proto_expert_info(E.bad_block, string.format("Block checksum 0x%02X, the segment's bytes give 0x%02X", checksum, block.computed))
  end
end

-- A TVX frame: header (high nibble 0xD, low nibble the number of data bytes), data, check byte.
local function dissect_tvx(d, pinfo, tree, is_request, entry, state)
  local tvb = d.tvb
  local first = d.pos
  local item = tree:add(tvb(first, d:left()), "TVX frame")
  local header = d:value(1)
  local count = band(header, 0x0F)
  local header_item = d:add(F.tvx_header, 1, false, item)
  header_item:add(F.tvx_count, tvb(first, 1), count)
  if band(header, 0xF0) ~= 0xD0 then
    d:malformed(header_item, "Not a TVX header: its high nibble is not 0xD")
  end
  if d:left() < count + 1 then
    d:malformed(item, string.format("The header counts %d data bytes and a check byte; %d bytes follow", count, d:left()))
    d:rest(F.data)
    return "TVX frame cut short"
  end
  local info = ""
  local subcommand = count >= 1 and d:peek(0) or nil
  local data_first = d.pos
  if subcommand then
    local name = tvx_names[subcommand] or string.format("sub-command 0x%02X", subcommand)
    d:add(F.tvx_subcommand, 1, false, item)
    item:add(F.tvx_name, tvb(data_first, 1), name)
    info = name
    local body = new_data(tvb, item, pinfo, d.pos, d.pos + count - 1)
    if is_request then
      if not pinfo.visited and state and not entry.learnt then
        learn_tvx_request(state, pinfo.number, subcommand, tvb, body.pos, count - 1)
      end
      if subcommand == kTvxSendData then
        body:take(F.encoded, body:left())
        local where = show_tvx_piece(item, entry)
        info = info .. (where ~= "" and where or string.format(" %d bytes", count - 1))
      elseif subcommand == kTvxWriteData then
        local segment = body:left() >= 1 and body:value(1)
        body:add(F.segment, 1)
        local checksum = body:left() >= 1 and body:value(1)
        body:add(F.block_checksum, 1)
        if segment and checksum then
          info = info .. string.format(" segment %d", segment)
          show_tvx_commit(item, entry, checksum)
        end
      else
        while body:left() > 0 do body:add(F.tvx_parameter, 1) end
      end
    else
      info = info .. " reply"
      if subcommand == kTvxGetVersionInfo and body:left() >= 4 then
        body:add(F.xbus_version, 1)
        body:add(F.xbus_subversion, 1)
        local version = body:value(2, true)
        local version_item = body:add(F.software_version, 2, true)
        version_item:append_text(" (" .. version_text(version) .. ")")
        info = info .. " " .. version_text(version)
      end
      body:take(F.tvx_reply_data, body:left())
    end
    d.pos = data_first + count
  end
  local expected = tvx_check(tvb, first, count + 1)
  local check = d:value(1)
  local check_item = d:add(F.tvx_check, 1, false, item)
  local status = check_item:add(F.tvx_check_status, expected == check and kGood or kBad)
  status:set_generated()
  if expected ~= check then
    check_item:add(F.tvx_check_expected, expected):set_generated()
    status:add_proto_expert_info(E.bad_check, string.format("Check byte 0x%02X, the frame's bytes give 0x%02X", check, expected))
    info = info .. " [wrong check byte]"
  end
  d:rest(nil, "Bytes behind the TVX frame's check byte")
  return info
end

local function dissect_tavik_tunnel(d, pinfo, tree, is_request, entry, state)
  -- The station's acceptance: two bytes, neither of them a TVX header.
  if not is_request and d:left() == 2 and band(d:peek(0), 0xF0) ~= 0xD0 then
    local first = d:value(1)
    local item = d:add(F.acceptance, 1)
    d:add(F.acceptance, 1)
    if first ~= 0 or d.tvb(d.pos - 1, 1):uint() ~= 0 then
      item:add_proto_expert_info(E.refused, "The station did not take the frame")
      return "acceptance refused"
    end
    return "acceptance"
  end
  if d:left() < 2 then
    d:malformed(nil, "Neither an acceptance nor a TVX frame")
    d:rest(F.data)
    return "malformed"
  end
  return dissect_tvx(d, pinfo, tree, is_request, entry, state)
end

---------------------------------------------------------------------------------------------------
-- Wireless handhelds

local function flash_address(d, prefix)
  local address = d:left() >= 4 and d:value(4)
  d:add(F.hh_address, 4)
  return address and string.format("%s0x%08X", prefix or "", address) or ""
end

local function put_or_get_data(d)
  local where = flash_address(d, " at ")
  local count = d:left() >= 1 and d:value(1)
  d:add(F.hh_count, 1)
  return count, where
end

local function dissect_handheld(d, header, is_request)
  local info = ""
  if header == 0xF8 or header == 0xF9 then
    if header == 0xF9 or not is_request then d:add(F.mac, 2) end
  elseif header == 0xF0 then
    if not is_request then d:record(flash_info) end
  elseif header == 0xF1 then
    info = flash_address(d, " ")
  elseif header == 0xF2 then
    info = flash_address(d, " ")
    if is_request then
      d:add(F.hh_xor_checks, 16)
      d:add(F.hh_sum_checks, 16)
    else
      d:add(F.hh_error_page, 1)
    end
  elseif header == 0xF3 then
    info = flash_address(d, " ")
    if not is_request then d:add(F.hh_empty, 1) end
  elseif header == 0xF4 then
    local count, where = put_or_get_data(d)
    d:add(F.hh_mode, 1)
    if count then
      if d:left() < count then d:malformed(nil, string.format("Count %d, %d data bytes", count, d:left())) end
      d:take(F.hh_data, count)
      info = string.format(" %d bytes%s", count, where)
    end
  elseif header == 0xF5 then
    local count, where = put_or_get_data(d)
    if count then
      if not is_request then
        if d:left() < count then d:malformed(nil, string.format("Count %d, %d data bytes", count, d:left())) end
        d:take(F.hh_data, count)
      end
      info = string.format(" %d bytes%s", count, where)
    end
  elseif header == 0xF6 then
    d:add(F.hh_lock_time, 1)
  elseif header == 0xF7 then
    if is_request then
      d:add(F.hh_reset_code, 1)
    elseif d:left() > 0 then
      -- The boot loader answers a reset it takes with no data.
      local item = d:take(F.hh_data, d:left())
      item:add_proto_expert_info(E.refused, "The handheld did not take the reset")
      return " refused"
    end
  elseif header == 0xE0 then
    d:add(F.hh_test_mode, 1)
    d:add(F.hh_display_mask, 1)
  elseif header == 0xE1 then
    if not is_request then d:record(test_version) end
  elseif header == 0xE2 then
    d:add(F.hh_symbol_index, 1)
    d:add(F.hh_symbol_state, 1)
  elseif header == 0xE3 then
    d:add(F.hh_group_index, 1)
    d:add(F.hh_group_state, 1)
  elseif header == 0xE4 or header == 0xE5 then
    d:add(F.hh_eeprom_offset, 2)
    if header == 0xE5 or not is_request then d:take(F.hh_eeprom_data, d:left()) end
  elseif header == 0xE6 then
    if not is_request then d:record(test_state) end
  elseif header == 0xE7 then
    d:add(F.hh_brightness, 1)
    d:add(F.hh_contrast, 1)
  else
    d:take(F.hh_data, d:left())
    return info
  end
  d:rest(nil, "Bytes the handheld command does not have")
  return info
end

-- Network address and handheld header, in front of every report of the radio tunnel.
local function tunnel_head(d)
  if d:left() < 3 then
    d:malformed(nil, "Shorter than the network address and the handheld command")
    d:rest(F.data)
    return nil
  end
  local address = d:value(2)
  d:add(F.network_address, 2)
  local header = d:peek(0)
  d:add(F.handheld_header, 1)
  local name = handheld_names[header] or string.format("handheld command 0x%02X", header)
  d.tree:add(F.handheld_name, d.tvb(d.pos - 1, 1), name):set_generated()
  return header, string.format(" handheld %d %s", address, name)
end

local function tunnel_status(d, item_text)
  local status = d:left() >= 1 and d:value(1)
  local item = d:add(F.tunnel_status, 1)
  if status and status ~= 1 then item:add_proto_expert_info(E.refused, item_text) end
  d:rest(nil, "Bytes behind the status")
  return status == 1 and "" or " refused"
end

---------------------------------------------------------------------------------------------------
-- The station's commands and replies

local function add_sector_record(d)
  local index = d:left() >= 1 and d:value(1)
  d:add(F.sector_index, 1)
  local valid = d:left() >= 1 and band(d:value(1), 0x80) ~= 0
  if d:left() >= 1 then
    local flags = d:add(F.sector_flags, 1)
    local range = d.tvb(d.pos - 1, 1)
    flags:add(F.flag_readable, range)
    flags:add(F.flag_writeable, range)
    flags:add(F.flag_eraseable, range)
    flags:add(F.flag_erased, range)
    flags:add(F.flag_valid, range)
  else
    d:add(F.sector_flags, 1)
  end
  local number = d:left() >= 4 and d:value(4)
  d:add(F.sector_number, 4)
  local address = d:left() >= 4 and d:value(4)
  d:add(F.sector_address, 4)
  local size = d:left() >= 4 and d:value(4)
  d:add(F.sector_size, 4)
  if not (number and address and size) then return "" end
  if not valid then return " no such sector" end
  local name = index == 0xFF and "EEPROM" or string.format("sector %d", number)
  return string.format(" %s at 0x%08X, 0x%X bytes", name, address, size)
end

local function add_result(d)
  local result = d:left() >= 1 and d:value(1)
  local item = d:add(F.result, 1)
  if result and result ~= 1 then item:add_proto_expert_info(E.refused, "The station did not do it") end
  return result and (result == 1 and " done" or " refused") or ""
end

local function dissect_command(d, pinfo, tree, header, is_request, entry, state)
  local request_entry = entry.request and frames[entry.request]
  if header == 0x01 then
    if not is_request then
      local mode = d:left() >= 1 and d:value(1)
      d:add(F.mode, 1)
      d:add(F.firmware_valid, 1)
      d:add(F.bootloader_version, 4)
      local firmware = d:left() >= 4 and d:value(4)
      d:add(F.firmware_version, 4)
      if d:left() > 0 then d:utf16z(F.manufacturer) end
      if d:left() > 0 then d:utf16z(F.description) end
      if firmware then
        local modes = {[0] = "unknown", [1] = "bootloader", [2] = "program"}
        return string.format(" mode %s, firmware %d", modes[mode] or tostring(mode), firmware)
      end
      return ""
    end
  elseif header == 0x02 then
    if is_request then
      d:add(F.clear_code, 1)
    else
      return add_result(d)
    end
  elseif header == 0x03 then
    local handheld, info = tunnel_head(d)
    if handheld then return info .. dissect_handheld(d, handheld, true) end
    return ""
  elseif header == 0x04 then
    local _, info = tunnel_head(d)
    if info then return info .. tunnel_status(d, "The station did not take the handheld command") end
    return ""
  elseif header == 0x06 then
    return tunnel_status(d, "The handheld command did not complete")
  elseif header == 0x05 then
    local handheld, info = tunnel_head(d)
    if handheld then return info .. dissect_handheld(d, handheld, false) end
    return ""
  elseif header == 0x10 or header == 0x11 then
    if header == 0x11 or not is_request then
      local serial = d:left() >= 4 and d:value(4)
      d:add(F.serial_number, 4)
      if serial then return string.format(" %d", serial) end
    end
  elseif header == 0x12 or header == 0x13 then
    if header == 0x13 or not is_request then d:record(settings, d:subtree("TEEPromSettings")) end
  elseif header == 0x14 or header == 0x15 then
    if header == 0x15 or not is_request then d:record(security, d:subtree("TEEPromSecurity")) end
  elseif header == 0x16 or header == 0x17 then
    if header == 0x17 or not is_request then d:record(dcc_settings, d:subtree("TEEPromDCCSettings")) end
  elseif header == kWirelessModuleHeader then
    if not is_request then
      d:add(F.module_version, 2)
      local name_range = d:left() > 0 and d.tvb(d.pos, d:left())
      if name_range then
        local name = name_range:stringz(ENC_ISO_8859_1)
        d.tree:add(F.module_name, name_range, name)
        d.pos = d.limit
        return " " .. name
      end
    end
  elseif header == 0x50 or header == 0x51 then
    if header == 0x50 or not is_request then
      local flags = d:left() >= 4 and d:value(4)
      local item = d:add(F.auto_inform, 4)
      if item then
        item:add_le(F.auto_inform_update, d.tvb(d.pos - 4, 4))
        return string.format(" 0x%08X", flags)
      end
    end
  elseif header == 0x81 then
    d:add(F.rm_group, 1)
  elseif header == 0x82 then
    d:add(F.rm_module, 1)
  elseif header == 0x84 then
    d:record(system_state, d:subtree("TSystemStateData"))
  elseif header == 0x86 then
    local count = d:left() >= 1 and d:value(1)
    d:add(F.children_count, 1)
    if count then
      if count > 16 then d:malformed(nil, string.format("Count %d; the record holds 16 addresses", count)) end
      for _ = 1, math.min(count, 16) do d:add(F.child_address, 2) end
      -- The rest of the 32 address bytes belong to no child.
      d:take(F.no_meaning, d:left())
      return string.format(" %d", count)
    end
  elseif header == 0x88 then
    d:record(railcom, d:subtree("TRailComData"))
  elseif header == 0xF8 or header == 0xF9 then
    if is_request or header == 0xF9 then
      local index = d:left() >= 1 and d:value(1)
      d:add(F.sector_index, 1)
      if index then return index == 0xFF and " EEPROM" or string.format(" index %d", index) end
    else
      return add_sector_record(d)
    end
  elseif header == 0xFA then
    if is_request then
      local count = d:left() >= 1 and d:value(1)
      d:add(F.count, 1)
      d:add(F.reserved, 1)
      local address = d:left() >= 4 and d:value(4)
      d:add(F.address, 4)
      if count and address then
        entry.read = {address = address}
        return string.format(" %d bytes from 0x%08X", count, address)
      end
    else
      local size = d:left()
      d:take(F.memory_data, size)
      if request_entry and request_entry.read then
        d.tree:add(F.address, request_entry.read.address):set_generated()
        return string.format(" %d bytes from 0x%08X", size, request_entry.read.address)
      end
      return string.format(" %d bytes", size)
    end
  elseif header == 0xFB then
    if is_request then
      local count = d:left() >= 1 and d:value(1)
      d:add(F.count, 1)
      d:add(F.reserved, 1)
      local address = d:left() >= 4 and d:value(4)
      d:add(F.address, 4)
      if count and address then
        if count > d:left() then
          d:malformed(nil, string.format("Count %d, %d bytes in the report", count, d:left()))
        end
        d:take(F.memory_data, count)
        -- The command always fills the report; what follows the count's bytes means nothing.
        d:take(F.no_meaning, d:left())
        return string.format(" %d bytes to 0x%08X", count, address)
      end
    else
      d:add(F.not_evaluated, 1)
      local written = d:left() >= 1 and d:value(1)
      d:add(F.written, 1)
      if written then return string.format(" %d bytes written", written) end
    end
  elseif header == 0xFC or header == 0xFD then
    if not is_request then return add_result(d) end
  elseif header == 0x41 then
    return " " .. dissect_tavik_tunnel(d, pinfo, tree, is_request, entry, state)
  else
    d:take(F.data, d:left())
  end
  return ""
end

---------------------------------------------------------------------------------------------------
-- Request and reply

local function learn_link(state, number, header, is_request, tvb, data_first, data_size)
  local entry = known(number)
  if is_request then
    for _, reply in ipairs(awaited_replies[header] or {}) do state.pending[reply] = number end
    return entry
  end
  local request = state.pending[header]
  if not request then return entry end
  local request_entry = known(request)
  entry.request = request
  local acceptance = header == 0x41 and data_size == 2 and band(tvb(data_first, 1):uint(), 0xF0) ~= 0xD0
  if acceptance or header == 0x04 then
    request_entry.accepted = number
  elseif header == 0x06 then
    request_entry.completion = number
    state.pending[header] = nil
  else
    request_entry.response = number
    state.pending[header] = nil
  end
  return entry
end

local function show_links(tree, entry)
  if entry.request then tree:add(F.request_in, entry.request):set_generated() end
  if entry.accepted then tree:add(F.accepted_in, entry.accepted):set_generated() end
  if entry.completion then tree:add(F.completion_in, entry.completion):set_generated() end
  if entry.response then tree:add(F.response_in, entry.response):set_generated() end
end

local function device_state(key)
  local state = devices[key]
  if not state then
    state = {pending = {}}
    devices[key] = state
  end
  return state
end

-- The device ("bus.device"), whether the report comes from it, and its endpoint number.
local function report_path(pinfo, header)
  local ends, incoming = usb_ends(pinfo)
  if not ends then return "?", station_only[header] == true, nil end
  local device, endpoint = ends:match("^(.*)%.(%d+)$")
  return device or ends, incoming, tonumber(endpoint)
end

local function dissect_report(tvb, pinfo, tree)
  local size = tvb:len()
  if size < 1 then return 0 end
  pinfo.cols.protocol:set("Corvane")
  local root = tree:add(corvane, tvb())
  if size < 2 then
    local item = root:add(F.length, tvb(0, 1))
    item:add_proto_expert_info(E.malformed, "A report holds at least its length and header bytes")
    pinfo.cols.info:set("Malformed report")
    return size
  end
  local length = tvb(0, 1):uint()
  local header = tvb(1, 1):uint()
  local name = report_names[header] or kUnnamed
  local key, incoming = report_path(pinfo, header)
  local is_request = not incoming
  root:append_text(", " .. name)
  local length_item = root:add(F.length, tvb(0, 1))
  local header_item = root:add(F.header, tvb(1, 1))
  root:add(F.command, tvb(1, 1), name)
  if not report_names[header] then header_item:add_proto_expert_info(E.unknown) end

  local limit = length
  local length_fits = true
  if length < 2 then
    length_item:add_proto_expert_info(E.malformed, "The length byte counts itself and the header byte: at least 2")
    limit = 2
    length_fits = false
  elseif length > size then
    local cut = header == kWirelessModuleHeader and length == kWirelessModuleLength and size == kReportSize
    if cut then
      length_item:add_proto_expert_info(E.oversize, string.format("The record's last %d bytes do not fit into the report", length - size))
    else
      length_item:add_proto_expert_info(E.malformed, string.format("The length byte counts %d bytes; the report holds %d", length, size))
      length_fits = false
    end
    limit = size
  end

  local state = device_state(key)
  local entry = frames[pinfo.number] or {}
  if not pinfo.visited and not entry.learnt then
    entry = learn_link(state, pinfo.number, header, is_request, tvb, 2, limit - 2)
  end

  local d = new_data(tvb, root, pinfo, 2, limit)
  local detail = dissect_command(d, pinfo, root, header, is_request, entry, state)
  -- Where the length byte is wrong already, the bytes it covers are no further fault.
  d:rest(nil, length_fits and "Bytes the command does not have" or nil)
  entry.learnt = true
  show_links(root, entry)
  if limit < size then root:add(F.padding, tvb(limit, size - limit)) end
  pinfo.cols.info:set(name .. (detail or ""))
  return size
end

-- A Lua error must never reach the packet list: whatever goes wrong is marked on the report.
local function dissect_safely(tvb, pinfo, tree)
  local ok, result = pcall(dissect_report, tvb, pinfo, tree)
  if ok then return result end
  tree:add_proto_expert_info(E.malformed, "Not decodable: " .. tostring(result))
  pinfo.cols.info:set("Malformed report")
  return tvb:len()
end

-- Endpoint 0 carries the device's control transfers, never a report.
function corvane.dissector(tvb, pinfo, tree)
  local _, _, endpoint = report_path(pinfo, 0)
  if endpoint == 0 then return 0 end
  return dissect_safely(tvb, pinfo, tree)
end

-- Without the device descriptor, a report is taken for the Corvane's by its shape: a full report, a
-- length byte that fits, a header of a command that goes this way, zero behind the data of a command,
-- and for the Tavik's tunnel an acceptance or a frame as long as its header says.
local function looks_like_report(tvb, pinfo)
  if tvb:len() ~= kReportSize then return false end
  local length = tvb(0, 1):uint()
  local header = tvb(1, 1):uint()
  if not report_names[header] then return false end
  local _, incoming = usb_ends(pinfo)
  if (incoming and host_only[header]) or (not incoming and station_only[header]) then return false end
  if length == kWirelessModuleLength and header == kWirelessModuleHeader and incoming then return true end
  if length < 2 or length > kReportSize then return false end
  if not incoming then
    for i = length, kReportSize - 1 do
      if tvb(i, 1):uint() ~= 0 then return false end
    end
  end
  if header == 0x41 then
    local size = length - 2
    if incoming and size == 2 and tvb(2, 1):uint() == 0 then return true end
    return size >= 2 and band(tvb(2, 1):uint(), 0xF0) == 0xD0 and band(tvb(2, 1):uint(), 0x0F) + 2 == size
  end
  return true
end

local function heuristic(tvb, pinfo, tree)
  if not looks_like_report(tvb, pinfo) then return false end
  dissect_safely(tvb, pinfo, tree)
  return true
end

DissectorTable.get("usb.product"):add(kVendorProduct, corvane)
corvane:register_heuristic("usb.interrupt", heuristic)
