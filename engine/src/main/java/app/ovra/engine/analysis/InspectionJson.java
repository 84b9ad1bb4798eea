package app.ovra.engine.analysis;

import app.ovra.engine.base.Json;
import app.ovra.engine.content.ContentPass;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/** The one place where an {@link Inspection} becomes the {@code inspection} record of the wire format. */
final class InspectionJson {
    private InspectionJson() {}

    static ObjectNode write(Inspection ins) {
        DocumentFacts f = ins.facts();
        PagesReport.Result pages = ins.pages();
        ObjectNode out = Json.object();
        out.put("pageCount", ins.pageCount());
        out.put("pdfVersion", f.pdfVersion());
        out.put("fileSizeBytes", f.fileSizeBytes());
        putIfPresent(out, "title", f.title());
        putIfPresent(out, "language", f.language());
        out.put("displayDocTitle", f.displayDocTitle());
        out.put("marked", f.marked());
        putIfPresent(out, "pdfUaPart", f.pdfUaPart());

        ArrayNode pageSizes = out.putArray("pageSizes");
        for (PagesReport.Page p : pages.pages()) {
            ObjectNode o = pageSizes.addObject();
            o.put("page", p.page());
            o.put("widthPt", p.widthPt());
            o.put("heightPt", p.heightPt());
            ObjectNode rec = o.putObject("contentRecoveries");
            for (Map.Entry<ContentPass.Problem, Integer> e : p.recoveries().entrySet()) {
                rec.put(camelCase(e.getKey().name()), e.getValue());
            }
        }
        ArrayNode scanned = out.putArray("scannedPages");
        pages.scannedPages().forEach(scanned::add);
        out.put("isLikelyScanned", Inspector.isLikelyScanned(ins.pageCount(), pages.scannedPages().size()));
        ArrayNode untagged = out.putArray("untaggedItems");
        for (PagesReport.UntaggedItem u : pages.untagged()) {
            ObjectNode o = untagged.addObject();
            o.put("untaggedId", u.untaggedId());
            o.put("page", u.page());
            putBox(o, u.normBox());
            o.put("kind", u.kind());
            o.put("preview", u.preview());
        }
        out.put("untaggedTotalCount", pages.untaggedTotal());
        ArrayNode fonts = out.putArray("missingToUnicodeFonts");
        pages.fontsWithoutToUnicode().forEach(fonts::add);

        out.put("hasStructTree", ins.hasStructTree());
        writeStructure(out, ins.structure());
        writeFormFields(out.putArray("formFields"), ins.formFields());
        ArrayNode outline = out.putArray("outline");
        for (OutlineReport.Entry e : ins.outline()) {
            ObjectNode o = outline.addObject();
            o.put("title", e.title());
            o.put("page", e.page());
            o.put("depth", e.depth());
        }
        return out;
    }

    private static void writeStructure(ObjectNode out, StructureReport.Result s) {
        ArrayNode readingOrder = out.putArray("readingOrder");
        for (StructureReport.Block b : s.readingOrder()) {
            ObjectNode o = readingOrder.addObject();
            o.put("nodeId", b.nodeId());
            o.put("parentId", b.parentId());
            putIfPresent(o, "parentTag", b.parentTag());
            o.put("tag", b.tag());
            o.put("mappedTag", b.mappedTag());
            o.put("page", b.page());
            o.put("textPreview", b.textPreview());
            ArrayNode w = o.putArray("warnings");
            b.warnings().forEach(w::add);
            putBox(o, b.normBox());
            o.put("isHeading", b.isHeading());
            o.put("headingLevel", b.headingLevel());
        }
        ArrayNode screen = out.putArray("screenReaderItems");
        for (StructureReport.ScreenReaderItem i : s.screenReaderItems()) {
            ObjectNode o = screen.addObject();
            o.put("nodeId", i.nodeId());
            o.put("tag", i.tag());
            o.put("mappedTag", i.mappedTag());
            o.put("roleLabel", i.roleLabel());
            putIfPresent(o, "meta", i.meta());
            o.put("depth", i.depth());
            o.put("page", i.page());
            o.put("text", i.text());
            putIfPresent(o, "altText", i.altText());
            putIfPresent(o, "warning", i.warning());
            putBox(o, i.normBox());
        }
        ArrayNode tables = out.putArray("tables");
        for (StructureReport.Table t : s.tables()) {
            ObjectNode o = tables.addObject();
            o.put("tableId", t.tableId());
            o.put("page", t.page());
            putBox(o, t.normBox());
            o.put("rowCount", t.rowCount());
            o.put("colCount", t.colCount());
            o.put("isRegular", t.isRegular());
            o.put("missingHeaderScopeCount", t.missingHeaderScopeCount());
            ArrayNode rows = o.putArray("rows");
            for (List<StructureReport.Cell> row : t.rows()) {
                ArrayNode r = rows.addArray();
                for (StructureReport.Cell c : row) {
                    ObjectNode co = r.addObject();
                    co.put("cellId", c.cellId());
                    co.put("tag", c.tag());
                    co.put("scope", c.scope());
                    co.put("rowSpan", c.rowSpan());
                    co.put("colSpan", c.colSpan());
                    co.put("rowIndex", c.rowIndex());
                    co.put("colIndex", c.colIndex());
                    co.put("text", c.text());
                }
            }
        }
        ArrayNode figures = out.putArray("figures");
        for (StructureReport.Figure f : s.figures()) {
            ObjectNode o = figures.addObject();
            o.put("figureId", f.figureId());
            o.put("page", f.page());
            putBox(o, f.normBox());
            putIfPresent(o, "altText", f.altText());
            o.put("hasAlt", f.hasAlt());
            o.put("hasBBox", f.hasBBox());
        }
    }

    private static void writeFormFields(ArrayNode out, List<FormFieldsReport.Field> fields) {
        for (FormFieldsReport.Field f : fields) {
            ObjectNode o = out.addObject();
            o.put("fieldId", f.fieldId());
            o.put("fieldGroupKey", f.fieldGroupKey());
            putIfPresent(o, "fieldName", f.fieldName());
            o.put("fieldType", f.fieldType());
            o.put("page", f.page());
            o.put("annotIndex", f.annotIndex());
            putIfPresent(o, "tooltip", f.tooltip());
            o.put("hasTooltip", f.hasTooltip());
            o.put("isTaggedInForm", f.isTaggedInForm());
            o.put("sharedWidgetCount", f.sharedWidgetCount());
            putBox(o, f.normBox());
        }
    }

    private static void putIfPresent(ObjectNode o, String key, String value) {
        if (value != null) {
            o.put(key, value);
        }
    }

    /** A normBox [x, y, w, h]; absent when the place is unknown. */
    private static void putBox(ObjectNode o, double[] box) {
        if (box != null) {
            ArrayNode a = o.putArray("normBox");
            for (double d : box) {
                a.add(d);
            }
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
