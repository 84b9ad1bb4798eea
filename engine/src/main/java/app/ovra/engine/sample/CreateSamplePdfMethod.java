package app.ovra.engine.sample;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;

/** "createSamplePdf" {outputPath}: writes the sample syllabus there. */
public final class CreateSamplePdfMethod implements MethodHandler {
    @Override
    public JsonNode handle(JsonNode params) throws EngineException {
        String raw = Json.requireString(params, "outputPath");
        Path out;
        try {
            out = Paths.get(raw).toAbsolutePath();
        } catch (InvalidPathException e) {
            throw new EngineException("Invalid output path \"" + raw + "\"");
        }
        Path dir = out.getParent();
        if (raw.isBlank() || dir == null || !Files.isDirectory(dir)) {
            throw new EngineException("Cannot write the sample PDF: folder does not exist for \"" + raw + "\"");
        }
        if (Files.isDirectory(out)) {
            throw new EngineException("Cannot write the sample PDF: \"" + raw + "\" is a folder");
        }
        try {
            SampleSyllabus.write(out);
        } catch (IOException e) {
            throw new EngineException("Failed to write the sample PDF \"" + raw + "\": " + e.getMessage(), e);
        }
        ObjectNode r = Json.object();
        r.put("outputPath", out.toString());
        r.put("pageCount", 3);
        return r;
    }
}
