package app.ovra.engine.edits;

import java.io.IOException;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;

/**
 * Turns tagged marked content into /Artifact: each "/Tag &lt;&lt;/MCID n …&gt;&gt; BDC" whose MCID is
 * given becomes "/Artifact BMC"; its EMC and everything between stay byte for byte.
 */
final class ArtifactConverter {
    private ArtifactConverter() {}

    /** Rewrites the content that holds the given MCIDs; returns how many sequences were converted. */
    static int convert(PDDocument doc, List<TreeEditor.ContentRef> refs) throws IOException {
        Map<COSDictionary, Set<Integer>> byContainer = new IdentityHashMap<>();
        Map<COSDictionary, COSDictionary> pageOfStream = new IdentityHashMap<>();
        for (TreeEditor.ContentRef r : refs) {
            COSDictionary c = r.stream() != null ? r.stream() : r.page();
            if (c == null) {
                continue;
            }
            byContainer.computeIfAbsent(c, k -> new HashSet<>()).add(r.mcid());
            if (r.stream() != null && r.page() != null) {
                pageOfStream.put(r.stream(), r.page());
            }
        }
        int converted = 0;
        for (Map.Entry<COSDictionary, Set<Integer>> en : byContainer.entrySet()) {
            COSDictionary c = en.getKey();
            if (c instanceof COSStream form) {
                PDResources res = form.getCOSDictionary(COSName.RESOURCES) != null
                        ? new PDResources(form.getCOSDictionary(COSName.RESOURCES)) : null;
                ContentRewriter rw = new ContentRewriter(PageContent.read(form));
                int n = rewrite(rw, res, en.getValue());
                if (n > 0) {
                    PageContent.write(form, rw.apply());
                    converted += n;
                }
            } else {
                PDPage page = new PDPage(c);
                ContentRewriter rw = new ContentRewriter(PageContent.read(page));
                int n = rewrite(rw, page.getResources(), en.getValue());
                if (n > 0) {
                    PageContent.write(doc, page, rw.apply());
                    converted += n;
                }
            }
        }
        return converted;
    }

    private static int rewrite(ContentRewriter rw, PDResources res, Set<Integer> mcids) throws IOException {
        int n = 0;
        for (ContentRewriter.Instruction ins : instructionsWithMcid(rw, res)) {
            if (mcids.contains(mcidOf(rw, res, ins))) {
                rw.replaceTokens(ins.firstToken(), ins.operatorToken(), "/Artifact BMC");
                n++;
            }
        }
        return n;
    }

    static List<ContentRewriter.Instruction> instructionsWithMcid(ContentRewriter rw, PDResources res) throws IOException {
        List<ContentRewriter.Instruction> out = new ArrayList<>();
        for (ContentRewriter.Instruction ins : rw.instructions()) {
            if ("BDC".equals(ins.operator()) && mcidOf(rw, res, ins) >= 0) {
                out.add(ins);
            }
        }
        return out;
    }

    /** The MCID of a BDC instruction (inline dictionary or named property list), or -1. */
    static int mcidOf(ContentRewriter rw, PDResources res, ContentRewriter.Instruction ins) throws IOException {
        if (ins.operatorToken() - ins.firstToken() < 1) {
            return -1;
        }
        COSBase props = rw.operand(rw.tokens().get(ins.operatorToken() - 1));
        COSDictionary dict = null;
        if (props instanceof COSDictionary d) {
            dict = d;
        } else if (props instanceof COSName name && res != null) {
            COSDictionary all = res.getCOSObject().getCOSDictionary(COSName.PROPERTIES);
            dict = all == null ? null : all.getCOSDictionary(name);
        }
        return dict == null ? -1 : dict.getInt(COSName.MCID, -1);
    }
}
