-- Resources: reading the work directory, writing to the write directory and reading it back.
local function check(condition, what)
  if not condition then
    g_logger.fatal("CHECK FAILED: " .. what)
  end
end

local function sorted(list)
  table.sort(list)
  return table.concat(list, ",")
end

local outDir = g_app.getStartupOptions():match("%-%-probe%-out=(%S+)")
check(outDir ~= nil, "startup options carry --probe-out")
local workDir = g_resources.getWorkDir()

-- The work directory as shipped.
check(g_resources.readFileContents("/data/hello.txt") == "hello from the work directory\n", "read a shipped file")
check(g_resources.fileExists("/data/hello.txt") and g_resources.fileExists("/data/nested/deep.txt"), "fileExists")
check(not g_resources.fileExists("/data/missing.txt"), "fileExists of a missing file")
check(g_resources.directoryExists("/data/nested") and not g_resources.directoryExists("/data/hello.txt"), "directoryExists")
check(not g_resources.directoryExists("/nowhere"), "directoryExists of a missing folder")
check(sorted(g_resources.listDirectoryFiles("/data", false, false, false)) == "hello.txt,nested", "listing")
check(sorted(g_resources.listDirectoryFiles("/data", true, false, false)) == "/data/hello.txt,/data/nested", "listing with paths")
check(sorted(g_resources.getDirectoryFiles(workDir .. "data", true, true)) == "deep.txt,hello.txt", "recursive disk listing")
check(g_resources.getRealDir("/data/hello.txt") == workDir, "real dir of a shipped file: " .. g_resources.getRealDir("/data/hello.txt") .. " in " .. workDir)
check(not pcall(g_resources.readFileContents, "/data/missing.txt"), "reading a missing file fails")
check(g_resources.fileExistsInWorkDir("data/hello.txt"), "fileExistsInWorkDir")

-- Path helpers.
check(g_resources.isFileType("a/b.lua", "lua") and not g_resources.isFileType("lua", "lua"), "isFileType")
check(g_resources.guessFilePath("/x/y", "png") == "/x/y.png" and g_resources.guessFilePath("/x/y.png", "png") == "/x/y.png", "guessFilePath")
check(g_resources.getFileName("/a/b/c.txt") == "c.txt", "getFileName")
check(g_resources.resolvePath("/a//b") == "/a/b", "resolvePath")

-- Writing: nothing can be written before a write directory is set.
check(g_resources.setWriteDir(outDir, false), "setWriteDir")
check(g_resources.getWriteDir() == outDir, "getWriteDir: " .. g_resources.getWriteDir())
check(not g_resources.setWriteDir(outDir .. "/does/not/exist", false), "setWriteDir of a missing folder fails")
check(g_resources.getWriteDir() == outDir, "a failed setWriteDir keeps the old one")

local data = "first line\nsecond\0binary\255end"
check(g_resources.writeFileContents("/area/sub/written.bin", data), "write into new folders")
check(g_resources.fileExists("/area/sub/written.bin"), "the written file is found")
check(g_resources.directoryExists("/area/sub"), "the folders were made")
check(g_resources.readFileContents("/area/sub/written.bin") == data, "read back byte for byte")
check(g_platform.fileExists(outDir .. "/area/sub/written.bin"), "the file is on disk in the write directory")
check(g_resources.getRealDir("/area/sub/written.bin") == outDir, "real dir of the written file")
check(sorted(g_resources.listDirectoryFiles("/area/sub")) == "written.bin", "listing the write directory")

check(g_resources.writeFileContents("/area/sub/written.bin", "short"), "overwrite")
check(g_resources.readFileContents("/area/sub/written.bin") == "short", "an overwrite replaces the whole file")

check(g_resources.makeDir("/area/empty") and g_resources.directoryExists("/area/empty"), "makeDir")
check(g_resources.deleteFile("/area/sub/written.bin"), "deleteFile")
check(not g_resources.fileExists("/area/sub/written.bin"), "a deleted file is gone")
check(not g_platform.fileExists(outDir .. "/area/sub/written.bin"), "a deleted file is gone from disk")
check(not g_resources.deleteFile("/area/sub/written.bin"), "deleting a missing file fails")

g_logger.info("AREA PASS")
g_app.exit()
