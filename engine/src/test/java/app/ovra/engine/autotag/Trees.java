package app.ovra.engine.autotag;

import app.ovra.engine.content.ContentPass;
import app.ovra.engine.content.McidContent;
import app.ovra.engine.content.PageScan;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.Loader;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/** Reads a tagged PDF's structure tree as a flat list of elements with their depth and text, for tests and the bench. */
public final class Trees {
    /**
     * One element: its type, depth below the root, the text of the content it owns (deep), its /Alt and
     * /ActualText, the /Scope or /ListNumbering of its attributes and whether it references an annotation.
     */
    public record Element(String type, int depth, String text, String alt, String actualText, String scope,
            boolean objr) {}

    private Trees() {}

    public static List<Element> elements(Path pdf) throws IOException {
        try (PDDocument doc = Loader.loadPDF(pdf.toFile())) {
            return elements(doc);
        }
    }

    public static List<Element> elements(PDDocument doc) {
        List<Element> out = new ArrayList<>();
        var root = doc.getDocumentCatalog().getStructureTreeRoot();
        if (root == null) {
            return out;
        }
        Map<COSDictionary, PageScan> scans = new HashMap<>();
        walk(doc, root.getCOSObject(), null, -1, out, scans);
        return out;
    }

    private static String walk(PDDocument doc, COSDictionary node, COSDictionary page, int depth, List<Element> out,
            Map<COSDictionary, PageScan> scans) {
        if (node.getDictionaryObject(COSName.PG) instanceof COSDictionary pg) {
            page = pg;
        }
        int at = out.size();
        if (depth >= 0) {
            out.add(null);
        }
        StringBuilder text = new StringBuilder();
        COSBase k = node.getDictionaryObject(COSName.K);
        List<COSBase> kids = new ArrayList<>();
        if (k instanceof COSArray a) {
            for (int i = 0; i < a.size(); i++) {
                kids.add(a.get(i));
            }
        } else if (k != null) {
            kids.add(k);
        }
        boolean objr = false;
        for (COSBase kid : kids) {
            COSBase r = kid instanceof COSObject o ? o.getObject() : kid;
            objr |= r instanceof COSDictionary od && COSName.OBJR.equals(od.getCOSName(COSName.TYPE));
            String t = null;
            if (r instanceof COSInteger mcid) {
                t = mcidText(doc, page, mcid.intValue(), scans);
            } else if (r instanceof COSDictionary d) {
                if (COSName.MCR.equals(d.getCOSName(COSName.TYPE))) {
                    COSDictionary pg = d.getDictionaryObject(COSName.PG) instanceof COSDictionary p ? p : page;
                    t = mcidText(doc, pg, d.getInt(COSName.MCID), scans);
                } else if (!COSName.OBJR.equals(d.getCOSName(COSName.TYPE))) {
                    t = walk(doc, d, page, depth + 1, out, scans);
                }
            }
            if (t != null && !t.isBlank()) {
                if (text.length() > 0) {
                    text.append(' ');
                }
                text.append(t.strip());
            }
        }
        String s = text.toString();
        if (depth >= 0) {
            String scope = node.getDictionaryObject(COSName.A) instanceof COSDictionary a
                    ? (a.containsKey("Scope") ? a.getNameAsString("Scope") : a.getNameAsString("ListNumbering")) : null;
            out.set(at, new Element(node.getNameAsString(COSName.S), depth, s, node.getString(COSName.ALT),
                    node.getString(COSName.getPDFName("ActualText")), scope, objr));
        }
        return s;
    }

    private static String mcidText(PDDocument doc, COSDictionary page, int mcid, Map<COSDictionary, PageScan> scans) {
        if (page == null) {
            return null;
        }
        PageScan scan = scans.computeIfAbsent(page, p -> {
            int index = doc.getPages().indexOf(new PDPage(p));
            return ContentPass.scan(new PDPage(p), index + 1);
        });
        McidContent mc = scan.mcids().get(mcid);
        return mc == null ? null : mc.text();
    }

    /** The tree as indented text, one element a line. */
    public static String outline(Path pdf) throws IOException {
        StringBuilder b = new StringBuilder();
        for (Element e : elements(pdf)) {
            b.append("  ".repeat(e.depth())).append(e.type()).append(": ")
                    .append(e.text().length() > 70 ? e.text().substring(0, 70) : e.text()).append('\n');
        }
        return b.toString();
    }
}
