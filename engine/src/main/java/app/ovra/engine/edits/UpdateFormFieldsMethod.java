package app.ovra.engine.edits;

import app.ovra.engine.base.EngineException;
import app.ovra.engine.base.Json;
import app.ovra.engine.base.MethodHandler;
import app.ovra.engine.structure.NodeIds;
import app.ovra.engine.structure.StructElements;
import app.ovra.engine.structure.StructNode;
import app.ovra.engine.structure.StructTree;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/**
 * "updateFormFields": writes the /TU tooltip of each widget's form field and nests untagged
 * widgets in a Form structure element that references the widget by OBJR.
 */
public final class UpdateFormFieldsMethod implements MethodHandler {
    private static final int MAX_FIELD_DEPTH = 64;

    private record Update(String fieldId, NodeIds.WidgetRef widget, String tooltip, boolean writeTooltip, boolean ensureTag) {}

    @Override
    public JsonNode handle(JsonNode params) throws Exception {
        List<UpdateLists.Item> list = UpdateLists.require(params, "fieldId");
        ObjectNode r = Json.object();
        ArrayNode warnings = Json.array();
        try (EditDocument ed = EditDocument.open(params)) {
            PDDocument doc = ed.pdf();
            List<Update> updates = new ArrayList<>();
            for (UpdateLists.Item u : list) {
                String fieldId = u.id();
                NodeIds.WidgetRef w = NodeIds.widget(doc, fieldId);
                Integer page = u.optInt("page");
                Integer annotIndex = u.optInt("annotIndex");
                if ((page != null && page != w.page()) || (annotIndex != null && annotIndex != w.annotIndex())) {
                    throw new EngineException("Form field \"" + fieldId + "\" is annotation " + w.annotIndex() + " on page "
                            + w.page() + ", not annotation " + (annotIndex == null ? w.annotIndex() : annotIndex) + " on page "
                            + (page == null ? w.page() : page) + " (the document may have changed; re-run the analysis).");
                }
                String tooltip = u.optText("tooltip");
                Boolean ut = u.optBoolean("updateTooltip");
                boolean writeTooltip = ut == null ? tooltip != null : ut;
                if (writeTooltip && tooltip == null) {
                    throw new EngineException("Form field \"" + fieldId + "\": \"updateTooltip\" is true but no \"tooltip\" was given.");
                }
                updates.add(new Update(fieldId, w, tooltip, writeTooltip, !Boolean.FALSE.equals(u.optBoolean("ensureFormTag"))));
            }
            boolean tagged = doc.getDocumentCatalog().getStructureTreeRoot() != null;
            int updated = 0;
            int tooltipApplied = 0;
            int taggedApplied = 0;
            for (Update u : updates) {
                boolean changed = false;
                if (u.writeTooltip()) {
                    COSDictionary field = terminalField(u.widget().widget());
                    if (u.tooltip().isEmpty()) {
                        field.removeItem(COSName.TU);
                    } else {
                        field.setString(COSName.TU, u.tooltip());
                    }
                    tooltipApplied++;
                    changed = true;
                }
                if (u.ensureTag()) {
                    if (!tagged) {
                        warnings.add("Form field \"" + u.fieldId() + "\" was not given a <Form> tag: the document has no structure tree.");
                    } else if (ensureFormTag(doc, u.widget())) {
                        taggedApplied++;
                        changed = true;
                    }
                }
                if (changed) {
                    updated++;
                }
            }
            if (taggedApplied > 0) {
                new TreeEditor(doc).rebuildParentTree();
            }
            ed.save();
            r.put("updated", updated);
            r.put("tooltipApplied", tooltipApplied);
            r.put("taggedApplied", taggedApplied);
            r.set("warnings", warnings);
        }
        return r;
    }

    /** The terminal field a widget belongs to: the widget itself when it carries /T, else its nearest /Parent with /T. */
    static COSDictionary terminalField(COSDictionary widget) {
        COSDictionary cur = widget;
        for (int i = 0; i < MAX_FIELD_DEPTH && cur != null; i++) {
            if (cur.containsKey(COSName.T)) {
                return cur;
            }
            cur = cur.getCOSDictionary(COSName.PARENT);
        }
        return widget.getCOSDictionary(COSName.PARENT) != null ? widget.getCOSDictionary(COSName.PARENT) : widget;
    }

    /**
     * Makes sure the widget is the OBJR of a Form element. An OBJR under another element is moved
     * into a new Form element in its place; a widget without one gets a Form element at the end
     * of the document's top-level element. Returns whether anything changed.
     */
    static boolean ensureFormTag(PDDocument doc, NodeIds.WidgetRef ref) {
        COSDictionary widget = ref.widget();
        COSDictionary pageDict = ref.pdPage().getCOSObject();
        if (!widget.containsKey(COSName.P)) {
            widget.setItem(COSName.P, pageDict);
        }
        StructTree tree = StructTree.read(doc);
        for (StructNode n : tree.nodes()) {
            for (Object k : n.kids()) {
                if (k instanceof StructNode.ObjRef o && o.object() == widget) {
                    if (n.mappedTag().equals("Form")) {
                        return false;
                    }
                    return wrapExistingObjr(n.dictionary(), widget, ref.pdPage());
                }
            }
        }
        COSDictionary parent = tree.root().getCOSObject();
        for (StructNode top : tree.topLevel()) {
            if (top.mappedTag().equals("Document")) {
                parent = top.dictionary();
                break;
            }
        }
        COSDictionary objr = new COSDictionary();
        objr.setItem(COSName.TYPE, COSName.OBJR);
        objr.setItem(COSName.OBJ, widget);
        objr.setItem(COSName.PG, pageDict);
        StructElements.kids(StructElements.append("Form", parent, ref.pdPage())).add(objr);
        widget.setDirect(false);
        return true;
    }

    private static boolean wrapExistingObjr(COSDictionary owner, COSDictionary widget, PDPage page) {
        List<COSBase> kids = TreeEditor.kids(owner);
        for (int i = 0; i < kids.size(); i++) {
            if (TreeEditor.resolve(kids.get(i)) instanceof COSDictionary d && COSName.OBJR.equals(d.getCOSName(COSName.TYPE))
                    && d.getDictionaryObject(COSName.OBJ) == widget) {
                // The new element is appended to the owner's kids; writing back the saved list puts it
                // in the OBJR's place instead.
                COSDictionary form = StructElements.append("Form", owner, page);
                StructElements.kids(form).add(kids.get(i));
                kids.set(i, form);
                TreeEditor.setKids(owner, kids);
                return true;
            }
        }
        return false;
    }
}
