package app.ovra.engine.analysis;

import app.ovra.engine.base.Json;
import app.ovra.engine.base.Utf8Chunks;
import app.ovra.engine.content.ContentPass;
import com.fasterxml.jackson.core.JsonGenerator;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * The one place where an {@link Inspection} becomes the {@code inspection} record of the wire format. The record
 * is written straight to compact UTF-8 text: a tree of nodes for a long document would take several times the
 * heap of its text.
 */
final class InspectionJson {
    /** The record's key of each {@link ContentPass.Problem}, by ordinal. */
    private static final String[] PROBLEM_KEYS = Arrays.stream(ContentPass.Problem.values())
            .map(p -> camelCase(p.name())).toArray(String[]::new);

    private InspectionJson() {}

    static List<byte[]> write(Inspection ins) {
        Utf8Chunks buf = new Utf8Chunks();
        try (JsonGenerator g = Json.MAPPER.createGenerator(buf)) {
            write(g, ins);
        } catch (IOException e) {
            // Only an in-memory buffer is written to.
            throw new UncheckedIOException(e);
        }
        return buf.chunks();
    }

    private static void write(JsonGenerator g, Inspection ins) throws IOException {
        DocumentFacts f = ins.facts();
        PagesReport.Result pages = ins.pages();
        g.writeStartObject();
        g.writeNumberField("pageCount", ins.pageCount());
        g.writeStringField("pdfVersion", f.pdfVersion());
        g.writeNumberField("fileSizeBytes", f.fileSizeBytes());
        putIfPresent(g, "title", f.title());
        putIfPresent(g, "language", f.language());
        // A document without a language: what its text reads as, and whether that is sure enough to set unasked.
        if (!ins.languageGuess().tag().isEmpty()) {
            g.writeStringField("languageGuess", ins.languageGuess().tag());
            g.writeBooleanField("languageGuessConfident", ins.languageGuess().confident());
        }
        g.writeBooleanField("displayDocTitle", f.displayDocTitle());
        g.writeBooleanField("marked", f.marked());
        putIfPresent(g, "pdfUaPart", f.pdfUaPart());

        g.writeArrayFieldStart("pageSizes");
        for (PagesReport.Page p : pages.pages()) {
            g.writeStartObject();
            g.writeNumberField("page", p.page());
            g.writeNumberField("widthPt", p.widthPt());
            g.writeNumberField("heightPt", p.heightPt());
            g.writeObjectFieldStart("contentRecoveries");
            for (Map.Entry<ContentPass.Problem, Integer> e : p.recoveries().entrySet()) {
                g.writeNumberField(PROBLEM_KEYS[e.getKey().ordinal()], e.getValue());
            }
            g.writeEndObject();
            g.writeEndObject();
        }
        g.writeEndArray();
        g.writeArrayFieldStart("scannedPages");
        for (int page : pages.scannedPages()) {
            g.writeNumber(page);
        }
        g.writeEndArray();
        g.writeBooleanField("isLikelyScanned",
                Inspector.isLikelyScanned(ins.pageCount(), pages.scannedPages().size()));
        g.writeArrayFieldStart("untaggedItems");
        for (PagesReport.UntaggedItem u : pages.untagged()) {
            g.writeStartObject();
            g.writeStringField("untaggedId", u.untaggedId());
            g.writeNumberField("page", u.page());
            putBox(g, u.normBox());
            g.writeStringField("kind", u.kind());
            g.writeStringField("preview", u.preview());
            g.writeEndObject();
        }
        g.writeEndArray();
        g.writeNumberField("untaggedTotalCount", pages.untaggedTotal());
        g.writeArrayFieldStart("missingToUnicodeFonts");
        for (String font : pages.fontsWithoutToUnicode()) {
            g.writeString(font);
        }
        g.writeEndArray();

        g.writeBooleanField("hasStructTree", ins.hasStructTree());
        ins.structure().writeTo(g);
        writeFormFields(g, ins.formFields());
        g.writeArrayFieldStart("outline");
        for (OutlineReport.Entry e : ins.outline()) {
            g.writeStartObject();
            g.writeStringField("title", e.title());
            g.writeNumberField("page", e.page());
            g.writeNumberField("depth", e.depth());
            g.writeEndObject();
        }
        g.writeEndArray();
        g.writeEndObject();
    }

    /**
     * The structure sections (reading order, screen reader items, tables, figures), written while the structure
     * walk produces them, each into its own buffer; the record takes them over as they are.
     */
    static final class StructureSections implements StructureReport.Sink {
        private static final String[] NAMES = {"readingOrder", "screenReaderItems", "tables", "figures"};
        private final Utf8Chunks[] buffers = new Utf8Chunks[NAMES.length];
        private final JsonGenerator[] generators = new JsonGenerator[NAMES.length];
        private final List<List<byte[]>> written = new ArrayList<>();

        /** Runs {@code walk} with this as its sink and keeps what it wrote; returns the walk's result. */
        <T> T write(java.util.function.Function<StructureReport.Sink, T> walk) {
            try {
                for (int i = 0; i < NAMES.length; i++) {
                    buffers[i] = new Utf8Chunks();
                    generators[i] = Json.MAPPER.createGenerator(buffers[i]);
                    generators[i].writeStartArray();
                }
                T result = walk.apply(this);
                for (int i = 0; i < NAMES.length; i++) {
                    generators[i].writeEndArray();
                    generators[i].close();
                    written.add(buffers[i].chunks());
                    buffers[i] = null;
                    generators[i] = null;
                }
                return result;
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }

        void writeTo(JsonGenerator g) throws IOException {
            for (int i = 0; i < NAMES.length; i++) {
                g.writeFieldName(NAMES[i]);
                Utf8Chunks.writeRawValue(g, written.get(i));
            }
        }

        @Override
        public void block(StructureReport.Block b) {
            try {
                JsonGenerator g = generators[0];
                g.writeStartObject();
                g.writeStringField("nodeId", b.nodeId());
                g.writeStringField("parentId", b.parentId());
                putIfPresent(g, "parentTag", b.parentTag());
                g.writeStringField("tag", b.tag());
                g.writeStringField("mappedTag", b.mappedTag());
                g.writeNumberField("page", b.page());
                g.writeStringField("textPreview", b.textPreview());
                g.writeArrayFieldStart("warnings");
                for (String w : b.warnings()) {
                    g.writeString(w);
                }
                g.writeEndArray();
                putBox(g, b.normBox());
                g.writeBooleanField("isHeading", b.isHeading());
                g.writeNumberField("headingLevel", b.headingLevel());
                g.writeEndObject();
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }

        @Override
        public void screenReaderItem(StructureReport.ScreenReaderItem i) {
            try {
                JsonGenerator g = generators[1];
                g.writeStartObject();
                g.writeStringField("nodeId", i.nodeId());
                g.writeStringField("tag", i.tag());
                g.writeStringField("mappedTag", i.mappedTag());
                g.writeStringField("roleLabel", i.roleLabel());
                putIfPresent(g, "meta", i.meta());
                g.writeNumberField("depth", i.depth());
                g.writeNumberField("page", i.page());
                g.writeStringField("text", i.text());
                putIfPresent(g, "altText", i.altText());
                putIfPresent(g, "warning", i.warning());
                putBox(g, i.normBox());
                g.writeEndObject();
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }

        @Override
        public void table(StructureReport.Table t) {
            try {
                JsonGenerator g = generators[2];
                g.writeStartObject();
                g.writeStringField("tableId", t.tableId());
                g.writeNumberField("page", t.page());
                putBox(g, t.normBox());
                g.writeNumberField("rowCount", t.rowCount());
                g.writeNumberField("colCount", t.colCount());
                g.writeBooleanField("isRegular", t.isRegular());
                g.writeNumberField("missingHeaderScopeCount", t.missingHeaderScopeCount());
                g.writeArrayFieldStart("rows");
                for (List<StructureReport.Cell> row : t.rows()) {
                    g.writeStartArray();
                    for (StructureReport.Cell c : row) {
                        g.writeStartObject();
                        g.writeStringField("cellId", c.cellId());
                        g.writeStringField("tag", c.tag());
                        g.writeStringField("scope", c.scope());
                        g.writeNumberField("rowSpan", c.rowSpan());
                        g.writeNumberField("colSpan", c.colSpan());
                        g.writeNumberField("rowIndex", c.rowIndex());
                        g.writeNumberField("colIndex", c.colIndex());
                        g.writeStringField("text", c.text());
                        g.writeEndObject();
                    }
                    g.writeEndArray();
                }
                g.writeEndArray();
                g.writeEndObject();
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }

        @Override
        public void figure(StructureReport.Figure f) {
            try {
                JsonGenerator g = generators[3];
                g.writeStartObject();
                g.writeStringField("figureId", f.figureId());
                g.writeNumberField("page", f.page());
                putBox(g, f.normBox());
                putIfPresent(g, "altText", f.altText());
                g.writeBooleanField("hasAlt", f.hasAlt());
                g.writeBooleanField("hasBBox", f.hasBBox());
                g.writeEndObject();
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }
    }

    private static void writeFormFields(JsonGenerator g, List<FormFieldsReport.Field> fields) throws IOException {
        g.writeArrayFieldStart("formFields");
        for (FormFieldsReport.Field f : fields) {
            g.writeStartObject();
            g.writeStringField("fieldId", f.fieldId());
            g.writeStringField("fieldGroupKey", f.fieldGroupKey());
            putIfPresent(g, "fieldName", f.fieldName());
            g.writeStringField("fieldType", f.fieldType());
            g.writeNumberField("page", f.page());
            g.writeNumberField("annotIndex", f.annotIndex());
            putIfPresent(g, "tooltip", f.tooltip());
            g.writeBooleanField("hasTooltip", f.hasTooltip());
            g.writeBooleanField("isTaggedInForm", f.isTaggedInForm());
            g.writeNumberField("sharedWidgetCount", f.sharedWidgetCount());
            putBox(g, f.normBox());
            g.writeEndObject();
        }
        g.writeEndArray();
    }

    private static void putIfPresent(JsonGenerator g, String key, String value) throws IOException {
        if (value != null) {
            g.writeStringField(key, value);
        }
    }

    /** A normBox [x, y, w, h]; absent when the place is unknown. */
    private static void putBox(JsonGenerator g, double[] box) throws IOException {
        if (box != null) {
            g.writeArrayFieldStart("normBox");
            for (double d : box) {
                g.writeNumber(d);
            }
            g.writeEndArray();
        }
    }

    /** "UNBALANCED_EMC" as "unbalancedEmc". */
    static String camelCase(String constant) {
        StringBuilder b = new StringBuilder();
        for (String part : constant.toLowerCase(Locale.ROOT).split("_")) {
            b.append(b.length() == 0 ? part : Character.toUpperCase(part.charAt(0)) + part.substring(1));
        }
        return b.toString();
    }
}
