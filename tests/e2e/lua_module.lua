-- require "toxps" as a program uses it, in lua5.1 or luajit: every option
-- gives the document the command gives for the same option, every bad name,
-- type and value raises with the reason, a failed conversion returns nil and
-- the reason and leaves the destination alone, and the progress function
-- sees each page and can stop the call.
--   lua5.1 lua_module.lua MODULE_DIR TOXPS_COMMAND SAMPLES_DIR
-- (SOURCE_DATE_EPOCH set, so that the documents' bytes can be compared.)
local moduleDir, command, samples = ...
package.cpath = moduleDir .. "/?.so;" .. package.cpath
local toxps = require "toxps"

local failures = 0
local function check(ok, what)
  if not ok then
    failures = failures + 1
    io.stderr:write("FAIL: ", what, "\n")
  end
end

local function read(path)
  local f = io.open(path, "rb")
  if not f then return nil end
  local bytes = f:read("*a")
  f:close()
  return bytes
end

local function quote(text) return "'" .. text:gsub("'", "'\\''") .. "'" end

local scratch = os.tmpname()  -- a fresh name, made a folder of its own
os.remove(scratch)
local made = os.execute("mkdir -m 700 " .. quote(scratch))
assert(made == 0 or made == true, "no scratch folder " .. scratch)

local pictures = {}
for _, name in ipairs {"landscape-colour-72dpi.jpg", "portrait-colour-300dpi.jpg",
                       "square-colour-96dpi-dpcm.jpg", "landscape-gray-96dpi.jpg"} do
  pictures[#pictures + 1] = samples .. "/" .. name
end

check(toxps == package.loaded.toxps and type(toxps.write) == "function", "the module's table")
check(type(toxps.version) == "string" and toxps.version:match("^%d+%.%d+%.%d+$"), "toxps.version")

-- Each option through the module, and the command's words for it.
local same = {
  {{}, ""},
  {{pagesize = "Letter-landscape"}, "--pagesize Letter-landscape"},
  {{pagesize = "100x150mm", margin = 0}, "--pagesize 100x150mm --margin 0"},
  {{pagesize = "picture"}, "--pagesize picture"},
  {{margin = "5mm"}, "--margin 5mm"},
  {{margin = 2.5}, "--margin 2.5"},
  {{fit = "shrink", dpi = 150}, "--fit shrink --dpi 150"},
  {{dpi = "150x300"}, "--dpi 150x300"},
  {{auto_orient = true}, "--auto-orient"},
  {{["auto-orient"] = false, fit = "into"}, ""},
  {{title = "T<&>\195\169", author = "A", subject = "S", keywords = "k1, k2"},
   "--title 'T<&>\195\169' --author A --subject S --keywords 'k1, k2'"},
  {{threads = 0}, "--threads 0"},
  {{threads = 3, pagesize = "A5"}, "--threads 3 --pagesize A5"},
  {{rotate = 90}, "--rotate 90"},
  {{exif_orientation = "ignore"}, "--exif-orientation ignore"},
  {{layout = "2x2", gap = "3mm"}, "--layout 2x2 --gap 3mm"},
  {{outline = true}, "--outline"},
  {{store_once = false}, "--store-once=false"},
  {{jfif = false}, "--jfif=false"},  -- the dpcm sample kept as it is; restated by default
  {{time = 2147483648, title = "dated"}, "--time 2147483648 --title dated"},  -- past 2^31
}
local cliPath, modulePath = scratch .. "/cli.xps", scratch .. "/module.xps"
local list = {}
for _, p in ipairs(pictures) do list[#list + 1] = quote(p) end
for i, case in ipairs(same) do
  os.remove(cliPath)
  os.remove(modulePath)
  local ran = os.execute(quote(command) .. " " .. case[2] .. " -o " .. quote(cliPath) .. " " ..
                         table.concat(list, " "))
  check(ran == 0 or ran == true, "case " .. i .. ": the command failed")
  local ok, why = toxps.write(modulePath, pictures, case[1])
  check(ok == true and why == nil, "case " .. i .. ": write said " .. tostring(why))
  local cli, written = read(cliPath), read(modulePath)
  check(cli and #cli > 1000 and written == cli, "case " .. i .. " (" .. case[2] .. "): other bytes")
end

-- Arguments and options that are wrong raise, naming the fault; nothing is written.
local destination = scratch .. "/never.xps"
local raised = {
  {{destination, pictures, {pagsize = "A4"}}, "bad argument #3 to 'write' %(unknown option 'pagsize'%)"},
  {{destination, pictures, {[1] = "A4"}}, "option names are texts, not a number"},
  {{destination, pictures, {pagesize = true}}, "option 'pagesize' takes a text or a number, not a boolean"},
  {{destination, pictures, {margin = {}}}, "option 'margin' takes a text or a number, not a table"},
  {{destination, pictures, {auto_orient = "yes"}}, "option 'auto_orient' takes a boolean, not a string"},
  {{destination, pictures, {threads = "2"}}, "option 'threads' takes a whole number, not a string"},
  {{destination, pictures, {threads = 1.5}}, "option 'threads' takes a whole number, not a number"},
  {{destination, pictures, {progress = "print"}}, "option 'progress' takes a function, not a string"},
  {{destination, pictures, {pagesize = "A9"}}, "bad page size 'A9'"},
  {{destination, pictures, {margin = "1furlong"}}, "bad length '1furlong'"},
  {{destination, pictures, {margin = 400}}, "leaves no room on a 793 x 1122 px page"},
  {{destination, pictures, {fit = "stretch"}}, "bad fit 'stretch'"},
  {{destination, pictures, {dpi = 0}}, "bad resolution '0'"},
  {{destination, pictures, {title = "a\1z"}}, "control character"},
  {{destination, pictures, {threads = -1}}, "bad threads '%-1'"},
  {{destination, pictures, {rotate = 45}}, "bad rotate '45'"},
  {{destination, pictures, {rotate = "90"}}, "option 'rotate' takes a whole number, not a string"},
  {{destination, pictures, {layout = "0x2"}}, "layout"},
  {{destination, pictures, {outline = 1}}, "option 'outline' takes a boolean, not a number"},
  {{destination, pictures, "A4"}, "bad argument #3 to 'write' %(table expected, got string%)"},
  {{destination, "a.jpg"}, "bad argument #2 to 'write' %(table expected, got string%)"},
  {{destination, {pictures[1], 7}}, "bad argument #2 to 'write' %(picture 2 is a number, not a text%)"},
  {{nil, pictures}, "bad argument #1 to 'write' %(string expected, got nil%)"},
  {{destination .. "\0.jpg", pictures}, "bad argument #1 to 'write' %(the name holds a zero byte%)"},
  {{destination, {pictures[1] .. "\0x"}}, "bad argument #2 to 'write' %(the name of picture 1 holds a zero byte%)"},
  {{destination, pictures, {title = "a\0b"}}, "bad argument #3 to 'write' %(option 'title' holds a zero byte%)"},
}
for i, case in ipairs(raised) do
  local ok, message = pcall(function() toxps.write(unpack(case[1], 1, 3)) end)  -- no tail call: the name stays
  check(not ok and tostring(message):find(case[2]), "raised " .. i .. ": " .. tostring(message))
end
check(read(destination) == nil, "a refused call wrote nothing")

-- A failed conversion: nil and the reason, the old document kept.
local old = scratch .. "/old.xps"
local f = assert(io.open(old, "wb"))
f:write("old document")
f:close()
local missing = scratch .. "/missing.jpg"
local ok, why, kind = toxps.write(old, {pictures[1], missing})
check(ok == nil and why == "page 2: '" .. missing .. "': No such file or directory", "failure: " .. tostring(why))
check(kind == "source", "a missing picture's kind: " .. tostring(kind))
check(read(old) == "old document", "a failed call kept the old document")
ok, why, kind = toxps.write(scratch .. "/no/such/folder.xps", pictures)
check(ok == nil and why:find("No such file or directory"), "no folder: " .. tostring(why))
check(kind == "destination", "a missing folder's kind: " .. tostring(kind))

-- progress(page, count, picture) for every page in order; false stops, an
-- error stops and is raised again, and either way the old document stays.
local seen = {}
ok, why = toxps.write(modulePath, pictures, {progress = function(page, count, picture)
  seen[#seen + 1] = page .. "/" .. count .. " " .. picture
end})
check(ok == true, "progress run: " .. tostring(why))
check(#seen == #pictures, "progress calls: " .. #seen)
for i, p in ipairs(pictures) do check(seen[i] == i .. "/" .. #pictures .. " " .. p, "progress " .. i) end

-- A TIFF of two pages (a 2x2 gray picture at 96 dpi, twice) names both, and
-- the pages after it keep their names.
local gray, two = scratch .. "/gray.tif", scratch .. "/two.tif"
local pgm = io.open(scratch .. "/gray.pgm", "wb")
pgm:write("P5\n2 2\n255\n\0\64\128\255")
pgm:close()
made = os.execute("ppm2tiff -R 96 " .. quote(scratch .. "/gray.pgm") .. " " .. quote(gray) ..
                  " && tiffcp " .. quote(gray) .. " " .. quote(gray) .. " " .. quote(two))
assert(made == 0 or made == true, "no TIFF of two pages")
seen = {}
ok, why = toxps.write(modulePath, {pictures[1], two, pictures[2]}, {progress = function(page, count, picture)
  seen[#seen + 1] = page .. "/" .. count .. " " .. tostring(picture)
end})
check(ok == true, "progress past a TIFF: " .. tostring(why))
local want = {pictures[1], two, two, pictures[2]}
check(#seen == #want, "progress calls past a TIFF: " .. #seen)
for i, p in ipairs(want) do
  check(seen[i] == i .. "/" .. #want .. " " .. p, "progress past a TIFF " .. i .. ": " .. tostring(seen[i]))
end

local calls = 0
ok, why, kind = toxps.write(old, pictures, {progress = function(page) calls = calls + 1; return page < 2 end})
check(ok == nil and why == "the conversion: stopped by the caller", "stopped: " .. tostring(why))
check(kind == "stopped", "a stop's kind: " .. tostring(kind))
check(calls == 2 and read(old) == "old document", "stopped after page 2, old document kept")

local err = {}
local pok, raisedValue = pcall(toxps.write, old, pictures, {progress = function() error(err) end})
check(not pok and raisedValue == err, "the progress function's error value comes back as raised")
check(read(old) == "old document", "an error in progress kept the old document")

-- A function as the destination takes the document as it is made: the
-- file's bytes; false and a reason fail the call with it, an error comes back.
local chunks = {}
ok, why = toxps.write(function(bytes) chunks[#chunks + 1] = bytes end, pictures)
check(ok == true, "a destination function: " .. tostring(why))
os.remove(modulePath)
check(toxps.write(modulePath, pictures) == true and table.concat(chunks) == read(modulePath),
      "the destination function's bytes are the file's")
ok, why, kind = toxps.write(function() return false, "no room left" end, pictures)
check(ok == nil and why:find("no room left", 1, true) and kind == "destination",
      "a refusing destination function: " .. tostring(why) .. ", " .. tostring(kind))
pok, raisedValue = pcall(toxps.write, function() error(err) end, pictures)
check(not pok and raisedValue == err, "the destination function's error comes back as raised")

-- A progress function that changes the caller's table cannot change the call.
local changing = {pictures[1], pictures[2]}
ok, why = toxps.write(modulePath, changing, {progress = function() changing[2] = nil; collectgarbage() end})
check(ok == true, "a changed table: " .. tostring(why))

-- Many calls leave nothing held: every call's C objects are collected.
for _ = 1, 200 do pcall(toxps.write, destination, pictures, {pagesize = "A9"}) end
collectgarbage()
collectgarbage()

os.execute("rm -rf " .. quote(scratch))
if failures > 0 then
  io.stderr:write(failures, " failed\n")
  os.exit(1)
end
print("lua module: ok")
