-- wrk script of the soak: every connection cycles through all ten routes, and
-- every response is checked where it arrives: status 200 with a body (the
-- page, or one valid JSON value) or 204 with an empty body (the icon). wrk
-- does not say which request a response answers, so a body is judged by its
-- status and its first byte. done() prints one summary line for the driver.

local paths = {"/", "/favicon.ico", "/api/health", "/api/summary", "/api/metrics",
               "/api/decisions", "/api/rules?limit=50", "/api/errors", "/api/benchmarks",
               "/api/ruleset"}
local threads = {}

function setup(thread)
  table.insert(threads, thread)
end

function init(args)
  turn = 0
  responses = 0
  pages = 0
  icons = 0
  documents = 0
  bad = 0
  first_fault = ""
end

function request()
  turn = turn + 1
  return wrk.format("GET", paths[(turn % #paths) + 1])
end

-- A strict JSON reader over bytes: the grammar of RFC 8259, bytes from 0x80
-- up taken as they stand (a client decodes them with replacement).
local find, byte = string.find, string.byte
local value

local function space(s, i)
  local _, e = find(s, "^[ \t\r\n]*", i)
  return e + 1
end

local function str(s, i)
  i = i + 1
  while true do
    local j = find(s, '[%z\1-\31"\\]', i)
    if not j then return nil end
    local c = byte(s, j)
    if c == 34 then return j + 1 end
    if c ~= 92 then return nil end
    local e = byte(s, j + 1)
    if e == 117 then
      if not find(s, "^%x%x%x%x", j + 2) then return nil end
      i = j + 6
    elseif e == 34 or e == 92 or e == 47 or e == 98 or e == 102 or e == 110 or e == 114
        or e == 116 then
      i = j + 2
    else
      return nil
    end
  end
end

local function number(s, i)
  local _, e = find(s, "^-?0", i)
  if not e then _, e = find(s, "^-?[1-9]%d*", i) end
  if not e then return nil end
  local _, f = find(s, "^%.%d+", e + 1)
  if f then e = f end
  local _, g = find(s, "^[eE][+-]?%d+", e + 1)
  if g then e = g end
  return e + 1
end

local function items(s, i, close, depth, keyed)
  i = space(s, i + 1)
  if byte(s, i) == close then return i + 1 end
  while true do
    if keyed then
      if byte(s, i) ~= 34 then return nil end
      i = str(s, i)
      if not i then return nil end
      i = space(s, i)
      if byte(s, i) ~= 58 then return nil end
      i = space(s, i + 1)
    end
    i = value(s, i, depth + 1)
    if not i then return nil end
    i = space(s, i)
    local c = byte(s, i)
    if c == close then return i + 1 end
    if c ~= 44 then return nil end
    i = space(s, i + 1)
  end
end

value = function(s, i, depth)
  if depth > 64 then return nil end
  local c = byte(s, i)
  if c == 123 then return items(s, i, 125, depth, true) end
  if c == 91 then return items(s, i, 93, depth, false) end
  if c == 34 then return str(s, i) end
  if find(s, "^true", i) then return i + 4 end
  if find(s, "^false", i) then return i + 5 end
  if find(s, "^null", i) then return i + 4 end
  return number(s, i)
end

local function valid_json(s)
  local i = value(s, space(s, 1), 0)
  return i ~= nil and space(s, i) == #s + 1
end

local function fault(text)
  bad = bad + 1
  if first_fault == "" then first_fault = text end
end

function response(status, headers, body)
  responses = responses + 1
  if status == 204 then
    icons = icons + 1
    if body ~= nil and #body > 0 then fault("204 with a body") end
  elseif status ~= 200 then
    fault("status " .. status)
  elseif body == nil or #body == 0 then
    fault("200 with an empty body")
  elseif byte(body, 1) == 60 then  -- "<": the console page
    pages = pages + 1
    if not find(body, "</html>", 1, true) then fault("page cut short") end
  else
    documents = documents + 1
    if not valid_json(body) then fault("invalid JSON: " .. body:sub(1, 120)) end
  end
end

function done(summary, latency, requests)
  local totals = {responses = 0, pages = 0, icons = 0, documents = 0, bad = 0}
  local first = ""
  for _, t in ipairs(threads) do
    for k, _ in pairs(totals) do totals[k] = totals[k] + t:get(k) end
    if first == "" then first = t:get("first_fault") end
  end
  local e = summary.errors
  io.write(string.format(
      "SOAK responses=%d pages=%d icons=%d documents=%d bad=%d connect=%d read=%d write=%d " ..
      "status=%d timeout=%d requests=%d first_fault=%q\n",
      totals.responses, totals.pages, totals.icons, totals.documents, totals.bad, e.connect,
      e.read, e.write, e.status, e.timeout, summary.requests, first))
end
